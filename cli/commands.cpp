#include "cli/commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "alarm/linux/alarm_session.h"
#include "cli/board_presence.h"
#include "cli/command_line.h"
#include "cli/console.h"
#include "cli/mqtt_forget.h"
#include "cli/publishing.h"
#include "cli/record_alarms.h"
#include "cli/setup_choice.h"
#include "exchange/board_selector.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/report.h"
#include "exchange/usb_port.h"
#include "recording/recording_file.h"

namespace volmira::cli {

namespace {

constexpr const char* kProgram = "volmira-cli";

class BackendUnavailable : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The window's fields, read at each run as the window's are: fixed, unless
// the broker or an alarm switches outputs. Nothing is shown.
class FixedPanel : public ExchangePanel {
 public:
  explicit FixedPanel(const OutputStates& outputs) : outputs_(outputs) {}
  OutputStates OutputTexts() const override { return outputs_; }
  void ShowInputs(const std::string& /*input1*/, const std::string& /*input2*/) override {}
  std::string DecimalSeparator() const override { return "."; }
  void RepaintNow() override {}

 private:
  const OutputStates& outputs_;
};

std::string Hex4(std::uint16_t value) {
  std::array<char, 8> text{};
  std::snprintf(text.data(), text.size(), "%04x", value);
  return text.data();
}

std::string BoardName(const CliOptions& options) {
  if (options.board) return *options.board;
  return "first free " + Hex4(kBoardVendorId) + ":" + Hex4(kBoardProductId);
}

// Throws BackendUnavailable, and BoardSelectorError when a simulated board's
// file cannot be used.
std::unique_ptr<HidDeviceController> MakeController(const CliOptions& options,
                                                    const CliEnvironment& environment) {
  std::unique_ptr<HidBackend> backend =
      MakeSelectedBackend(options.selector, [&environment]() -> std::unique_ptr<HidBackend> {
        try {
          return environment.makeBackend();
        } catch (const std::exception& error) {
          throw BackendUnavailable(error.what());
        }
      });
  return std::make_unique<HidDeviceController>(std::move(backend), environment.transferBound);
}

std::string Failure(const RunResult& run, const CliOptions& options) {
  std::string text;
  switch (run.status) {
    case RunStatus::kOk:
      return {};
    case RunStatus::kNoBoard:
      return "no board " + Hex4(kBoardVendorId) + ":" + Hex4(kBoardProductId) + " is attached" +
             (options.board ? " as " + *options.board : std::string());
    case RunStatus::kNoAnswer:
      text = "the board did not answer";
      break;
    case RunStatus::kStuck:
      text = "the board is stuck: a transfer did not return";
      break;
    case RunStatus::kGone:
      text = "the board was unplugged during the run";
      break;
    case RunStatus::kFailed:
      text = "the board could not be used";
      break;
    case RunStatus::kBadOutput:
      text = "bad output";
      break;
  }
  if (!run.note.empty()) text += ": " + run.note;
  return text;
}

// Made before the board's controller and so gone after it: a listing that
// blocks, and the wait for a stuck call as the controller goes, end at a
// stop signal too.
std::shared_ptr<void> ExitOnStopSignal(const CliEnvironment& environment) {
  return environment.exitOnStopSignal ? environment.exitOnStopSignal() : nullptr;
}

int List(const CliOptions& options, const CliEnvironment& environment) {
  const auto stopWatch = ExitOnStopSignal(environment);
  const auto controller = MakeController(options, environment);
  int boards = 0;
  for (std::size_t i = 0; i < controller->DeviceCount(); ++i) {
    const HidDeviceInfo& info = controller->Device(i).Info();
    if (info.vendorId != kBoardVendorId || info.productId != kBoardProductId) continue;
    ++boards;
    *environment.out << info.path << ' ' << (info.instance.empty() ? "-" : info.instance)
                     << " input=" << info.inputReportByteLength
                     << " output=" << info.outputReportByteLength;
    // What --board usb:PORT takes, for a board in a USB socket.
    const auto port = environment.usbPortPath ? environment.usbPortPath(info.path) : std::nullopt;
    if (port) *environment.out << ' ' << kUsbPortPrefix << *port;
    *environment.out << '\n';
  }
  if (boards == 0) {
    *environment.err << kProgram << ": no board " << Hex4(kBoardVendorId) << ':'
                     << Hex4(kBoardProductId) << " is attached\n";
  }
  *environment.out << std::flush;
  return kExitDone;
}

int Read(const CliOptions& options, const CliEnvironment& environment, const ReadSetup& setup) {
  const auto stopWatch = ExitOnStopSignal(environment);
  const auto controller = MakeController(options, environment);
  FixedPanel panel(options.outputs);
  const RunResult run = RunExchangeCycle(*controller, panel, RunWay::kOneJob);
  if (run.status != RunStatus::kOk || !run.inputs) {
    *environment.err << kProgram << ": " << Failure(run, options) << '\n';
    return kExitFailed;
  }
  // Out before the controller goes: a stop signal while it waits for a
  // stuck call ends the program without flushing anything.
  // The first line stays the volts alone: scripts read it.
  *environment.out << VoltsText((*run.inputs)[0], ".") << ' ' << VoltsText((*run.inputs)[1], ".")
                   << '\n';
  if (setup.setup) {
    for (const std::string& line : ValueLines(*setup.setup, *run.inputs)) {
      *environment.out << line << '\n';
    }
  }
  *environment.out << std::flush;
  return kExitDone;
}

int Record(const CliOptions& options, const CliEnvironment& environment, const ReadSetup& setup) {
  const auto controller = MakeController(options, environment);
  OutputStates outputs = options.outputs;
  FixedPanel panel(outputs);
  const std::unique_ptr<RecordClock> clock = environment.makeClock();
  Console console(*environment.err);

  RecordSettings settings;
  settings.recorder.path = options.file;
  settings.recorder.overwrite = options.overwrite;
  settings.recorder.splitDaily = options.splitDaily;
  settings.recorder.interval = options.interval.text;
  settings.recorder.board = BoardName(options);
  settings.recorder.setup = setup.setup;
  settings.recorder.setupSha256 = setup.sha256;
  settings.interval = options.interval.value;
  settings.limit = options.limit;
  // With a broker, standard output only when asked for with -o -.
  settings.toFile = !options.mqtt || !options.file.empty();

  // Tried before the file is made: a broker that can never be reached as
  // set (a refused login, say) leaves nothing behind.
  std::unique_ptr<RecordPublishing> publishing;
  try {
    publishing = StartPublishing(options, environment, console, setup.setup);
  } catch (const PublishingError& error) {
    console.Say(error.what());
    return kExitFailed;
  }

  // Each row is judged as it is made; what an alarm switches is sent from
  // the next run on, until the broker or another alarm switches it again.
  std::optional<alarm::AlarmSession> alarms;
  if (setup.setup && !setup.setup->alarms.empty()) {
    alarms.emplace(setup.setup);
    // A second stop signal does not wait for the commands: they go with us.
    clock->BeforeQuickExit([groups = alarms->CommandGroups()] { groups->KillAll(); });
    if (AsksToNotify(*setup.setup)) console.Say(kNotifyIgnored);
  }
  const RowMade rowMade = [&](CsvRow& row) {
    const std::array<std::optional<bool>, 4> set = alarms->Apply(row, clock->Now());
    if (publishing) {
      for (const alarm::AlarmEvent& event : alarms->LastEvents()) {
        publishing->AlarmChanged(event.alarm, event.raised);
      }
    }
    if (std::ranges::none_of(set, [](const std::optional<bool>& on) { return on.has_value(); })) {
      return;
    }
    outputs = WithAlarmOutputs(outputs, set);
    if (publishing) publishing->Switched(set);
  };

  BoardPresence presence;
  const SlotRun run = [&](Schedule::Clock::time_point /*slot*/) {
    // The notices say when the list changed; runs never list the devices.
    if (environment.devicesChanged && environment.devicesChanged()) controller->Refresh();
    if (publishing) {
      if (std::optional<OutputStates> asked = publishing->BeforeRun()) outputs = *std::move(asked);
    }
    RunResult result = RunExchangeCycle(*controller, panel, RunWay::kOneJob);
    if (publishing) publishing->AfterRun(result);
    if (std::optional<std::string> said = presence.After(result)) console.Say(*said);
    return result;
  };
  // Progress on the terminal only while the rows go elsewhere.
  const bool showStatus =
      environment.statusLine && options.file != "-" && (!options.file.empty() || !settings.toFile);
  const RowSeen rowSeen = [&](const RecordProgress& progress) {
    console.Status(StatusLineText(progress, publishing ? publishing->Dropped() : 0));
  };
  // An earlier day's file that could not be saved is said at once; the
  // recording goes on, and the exit status tells at the end.
  const FinishFailed finishFailed = [&](const std::string& failure) { console.Say(failure); };
  const StartDelayed startDelayed = [&](const std::string& why, std::chrono::seconds wait) {
    console.Say(why + "; trying again in " + std::to_string(wait.count()) + " s");
  };
  const RowsWritten rowsWritten = [&](std::span<const CsvRow> rows) { publishing->Publish(rows); };
  RecordProgress progress;
  try {
    progress = RecordOnSchedule(
        settings, *clock, run, showStatus ? rowSeen : RowSeen{}, finishFailed, startDelayed,
        publishing ? rowsWritten : RowsWritten{}, alarms ? rowMade : RowMade{});
  } catch (const RecordingError& error) {
    console.Say(error.what());
    return kExitFailed;
  }
  if (publishing) publishing->Stop();
  console.EndStatus();
  // Publishing that ended on its own fails the run, for a service to show.
  const bool publishingEnded = publishing && publishing->GaveUp();
  return progress.unsavedFiles > 0 || publishingEnded ? kExitFailed : kExitDone;
}

}  // namespace

std::string StatusLineText(const RecordProgress& progress, std::uint64_t dropped) {
  std::string text = std::to_string(progress.rows) + (progress.rows == 1 ? " row" : " rows");
  if (progress.lastInputs) {
    text += ", last " + VoltsText((*progress.lastInputs)[0], ".") + " V " +
            VoltsText((*progress.lastInputs)[1], ".") + " V";
  }
  text += ", " + std::to_string(progress.gaps) + (progress.gaps == 1 ? " gap" : " gaps");
  if (dropped > 0) text += ", " + std::to_string(dropped) + " dropped";
  return text;
}

int RunCli(const QStringList& arguments, const CliEnvironment& environment) {
  const ParsedCommandLine parsed = ParseCommandLine(arguments);
  switch (parsed.outcome) {
    case ParsedCommandLine::Outcome::kHelp:
      *environment.out << parsed.usage;
      return kExitDone;
    case ParsedCommandLine::Outcome::kVersion:
      *environment.out << kProgram << ' ' << VOLMIRA_VERSION << '\n';
      return kExitDone;
    case ParsedCommandLine::Outcome::kUsageError:
      *environment.err << kProgram << ": " << parsed.error << "\nTry '" << kProgram
                       << " --help' for more information.\n";
      return kExitUsage;
    case ParsedCommandLine::Outcome::kRun:
      break;
  }
  // Before any board is touched: a setup that cannot be used is as wrong as
  // a bad command line. list names no channel and never reads one.
  ReadSetup setup;
  if (parsed.options.command == Command::kRead || parsed.options.command == Command::kRecord) {
    if (const auto path = SetupPath(parsed.options.setup, environment.variable)) {
      setup = ReadSetupFile(*path);
      for (const std::string& error : setup.errors) {
        *environment.err << kProgram << ": " << error << '\n';
      }
      if (!setup.setup) return kExitUsage;
      for (const std::string& warning : setup.warnings) {
        *environment.err << kProgram << ": warning: " << warning << '\n';
      }
    }
  }
  try {
    switch (parsed.options.command) {
      case Command::kList:
        return List(parsed.options, environment);
      case Command::kRead:
        return Read(parsed.options, environment, setup);
      case Command::kRecord:
        return Record(parsed.options, environment, setup);
      case Command::kMqttForget:
        return ForgetOnBroker(parsed.options, environment);
    }
  } catch (const BackendUnavailable& error) {
    *environment.err << kProgram << ": cannot use the HID devices: " << error.what() << '\n';
  } catch (const BoardSelectorError& error) {
    // A file the selector names is as wrong as a bad command line.
    *environment.err << kProgram << ": --board: " << error.what() << '\n';
    return kExitUsage;
  } catch (const std::system_error& error) {
    // The system refused the clock its timer or its signal descriptor. Said
    // like any other failure, after the rows written so far were synced on
    // the way out, rather than ending the program without either.
    *environment.err << kProgram << ": " << error.what() << '\n';
  }
  return kExitFailed;
}

}  // namespace volmira::cli
