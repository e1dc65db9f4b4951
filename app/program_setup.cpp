/*
 * Runs the window program as a sequence of stages, each of which can end it with an exit status
 * before the next begins. Arguments and the setup file are settled first, with plain streams for
 * output; then the platform variable, the application object and its icon; then the board's
 * backend, which the form takes over. The event loop's result becomes the exit status.
 */
#include "app/program_setup.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/main_window.h"
#include "app/no_settings.h"
#include "app/platform_choice.h"
#include "app/startup_failure.h"
#include "app/window_command_line.h"
#include "exchange/board_selector.h"
#include "exchange/hidapi/hidapi_backend.h"
#include "setup/setup_reading.h"

namespace volmira {

namespace {

// A variable set to nothing gives an empty string, not nullopt; only an unset one counts as
// absent.
std::optional<std::string> Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

int RunWindowProgram(int argc, char* argv[], const WindowWatch& watch) {
  // Before the application object: help and version need no display.
  const std::vector<std::string_view> arguments(argv, argv + argc);
  // Sees the full argument list: QApplication, made later, removes the options it recognises from
  // argc and argv.
  const WindowCommandLine command = ParseWindowCommandLine(arguments);
  switch (command.outcome) {
    case WindowCommandLine::Outcome::kHelp:
      std::cout << WindowUsageText();
      return 0;
    case WindowCommandLine::Outcome::kVersion:
      std::cout << "volmira " << VOLMIRA_VERSION << '\n';
      return 0;
    case WindowCommandLine::Outcome::kUsageError:
      std::cerr << "volmira: " << command.error << "\nTry 'volmira --help' for more information.\n";
      return kBadCommandLineStatus;
    case WindowCommandLine::Outcome::kRun:
      break;
  }
  // As volmira-cli reads it, and before the display too: a setup that cannot
  // be used is as wrong as a bad command line.
  setup::ReadSetup setup;
  // Where no path comes back, setup stays empty and the window starts without one.
  if (const auto path =
          setup::SetupPath({.given = command.setup, .fallback = std::nullopt}, &Variable)) {
    setup = setup::ReadSetupFile(*path);
    for (const std::string& error : setup.errors) std::cerr << "volmira: " << error << '\n';
    if (!setup.setup) return kBadCommandLineStatus;
    for (const std::string& warning : setup.warnings) {
      std::cerr << "volmira: warning: " << warning << '\n';
    }
  }
  // Has to precede the application object, which picks its platform plugin while it is
  // constructed.
  const bool platformForced = ForcePlatformFromEnvironment();
  QApplication application(argc, argv);
  KeepNoSettings();
  // Qt has read it; programs started from here get the user's environment.
  if (platformForced) qunsetenv("QT_QPA_PLATFORM");
  // Docks and Wayland compositors match the window to its menu entry by this.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.volmira.Volmira"));
  QIcon icon(QStringLiteral(":/icons/volmira-32x32.png"));
  icon.addFile(QStringLiteral(":/icons/volmira-128x128.png"));
  QApplication::setWindowIcon(icon);

  BoardSelector board;
  std::unique_ptr<HidBackend> backend;
  try {
    board = ParseBoardSelector(command.board);
    // The lambda puts off making the HidapiBackend until it is called, and what it throws then is
    // caught below.
    backend = MakeSelectedBackend(board, [] { return std::make_unique<HidapiBackend>(); });
  } catch (const BoardSelectorError& error) {
    // A selector that does not parse ends with the bad command line status, its message prefixed
    // with the option at fault.
    return ReportStartupFailure(BoardSelectorError("--board: " + std::string(error.what())),
                                std::cerr, kBadCommandLineStatus);
  } catch (const std::exception& error) {
    return ReportStartupFailure(error, std::cerr);
  }
  TForm1 form(std::move(backend));
  if (board.kind != BoardSelector::Kind::kAny) form.SetBoardName(board.text);
  if (setup.setup) form.UseSetup(std::move(setup.setup), std::move(setup.sha256));
  // An empty std::function throws when called, hence the test. Declared after form, watcher is
  // destroyed before it.
  const std::unique_ptr<QObject> watcher = watch ? watch(form) : nullptr;
  form.show();
  return QApplication::exec();
}

}  // namespace volmira
