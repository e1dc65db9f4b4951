#pragma once

// The command line of volmira-cli: a command (list, read, record, mqtt
// forget) and its
// options, checked before anything touches a board or a file.

#include <QStringList>
#include <chrono>
#include <optional>
#include <string>

#include "cli/duration.h"
#include "cli/mqtt_options.h"
#include "cli/record_loop.h"
#include "cli/setup_choice.h"
#include "exchange/board_selector.h"
#include "exchange/report.h"

namespace volmira::cli {

enum class Command { kList, kRead, kRecord, kMqttForget };

// Runs closer together than this leave the board no time to answer.
inline constexpr std::chrono::milliseconds kShortestInterval{5};

struct CliOptions {
  Command command = Command::kList;
  // The four output fields, as the window's would hold them.
  OutputStates outputs{"0", "1", "1", "1"};
  // --board as given; empty: the first free board ("any" included).
  std::optional<std::string> board;
  BoardSelector selector;  // what --board names
  ParsedDuration interval{std::chrono::seconds(1), "1 s"};
  RecordLimit limit;
  // "-": standard output; empty: standard output too, unless the rows go to
  // a broker (then there is no file at all).
  std::string file;
  bool overwrite = false;
  bool splitDaily = false;
  std::optional<MqttSettings> mqtt;  // record; mqtt forget, always with a name
  SetupFiles setup;                  // read, record
};

struct ParsedCommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kUsageError };
  Outcome outcome = Outcome::kUsageError;
  CliOptions options;
  std::string error;  // for kUsageError: what is wrong, one line
  std::string usage;  // the help text, for kHelp
};

// `arguments` as QCoreApplication::arguments() gives them, program first.
// Needs a QCoreApplication, for the program's name in the help text.
ParsedCommandLine ParseCommandLine(const QStringList& arguments);

}  // namespace volmira::cli
