#pragma once

// What volmira-cli does once its command line is read, with everything that
// touches the system handed in, so that tests run it on the simulated stack
// and a clock of their own.

#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "cli/record_loop.h"
#include "exchange/board.h"
#include "exchange/hid_backend.h"

namespace volmira::cli {

enum ExitCode { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

// The USB port a board named as --board names it is plugged into; none when
// it is not attached.
using UsbPortLookup = std::function<std::optional<std::string>(const std::string& board)>;
// An environment variable; none when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct CliEnvironment {
  // Throws std::exception when the backend cannot start.
  std::function<std::unique_ptr<HidBackend>()> makeBackend;
  // For record only: the real one catches SIGINT and SIGTERM.
  std::function<std::unique_ptr<RecordClock>()> makeClock;
  // Delivers the device notices pending now; true when devices came or went
  // since the last call. None: the list taken at start is kept.
  std::function<bool()> devicesChanged;
  std::chrono::milliseconds transferBound = kTransferBound;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Standard error is a terminal: record to a file shows its progress there.
  bool statusLine = false;
  // For record --mqtt. None: no board has a port, no variable is set.
  UsbPortLookup usbPortPath;
  VariableLookup variable;
};

// `arguments` as QCoreApplication::arguments() gives them, program first.
// Returns the exit status.
int RunCli(const QStringList& arguments, const CliEnvironment& environment);

// "120 rows, last 2.50980392156863 V 3.50980392156863 V, 2 gaps", and
// ", 3 dropped" when states for the broker were dropped.
std::string StatusLineText(const RecordProgress& progress, std::uint64_t dropped = 0);

}  // namespace volmira::cli
