#pragma once

// Everything of the system volmira-cli touches, handed in by main, so that
// tests run the commands on the simulated stack and a clock of their own.

#include <chrono>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "cli/record_loop.h"
#include "exchange/board.h"
#include "exchange/hid_backend.h"

namespace volmira::cli {

// The USB port a board named as --board names it is plugged into; none when
// it is not attached or not in a USB socket. For usb:PORT, PORT.
using UsbPortLookup = std::function<std::optional<std::string>(const std::string& board)>;
// An environment variable; none when it is not set.
using VariableLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct CliEnvironment {
  // Throws std::exception when the backend cannot start.
  std::function<std::unique_ptr<HidBackend>()> makeBackend;
  // For record only: the real one takes SIGINT, SIGTERM and SIGHUP as the
  // request to stop.
  std::function<std::unique_ptr<RecordClock>()> makeClock;
  // For list and read: held while they run, to the end of their calls into
  // the board. The real one ends the program at once on SIGINT, SIGTERM or
  // SIGHUP (cli/linux/stop_signals.h). None: the signals are left alone.
  std::function<std::shared_ptr<void>()> exitOnStopSignal;
  // Delivers the device notices pending now; true when devices came or went
  // since the last call. None: the list taken at start is kept.
  std::function<bool()> devicesChanged;
  std::chrono::milliseconds transferBound = kTransferBound;
  std::ostream* out = nullptr;
  std::ostream* err = nullptr;
  // Standard error is a terminal: record to a file shows its progress there.
  bool statusLine = false;
  // For list and record --mqtt. None: no board has a port, no variable is set.
  UsbPortLookup usbPortPath;
  VariableLookup variable;
  // Called once a password was read, whatever its source. The real one makes
  // the process undumpable (cli/linux/secrets.h).
  std::function<void()> holdingSecret;
};

}  // namespace volmira::cli
