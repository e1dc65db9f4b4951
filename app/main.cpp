#include <QApplication>
#include <QIcon>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_window.h"
#include "app/no_settings.h"
#include "app/platform_choice.h"
#include "app/startup_failure.h"
#include "app/window_command_line.h"
#include "exchange/board_selector.h"
#include "exchange/hidapi/hidapi_backend.h"

int main(int argc, char* argv[]) {
  // Before the application object: help and version need no display.
  const std::vector<std::string_view> arguments(argv, argv + argc);
  const volmira::WindowCommandLine command = volmira::ParseWindowCommandLine(arguments);
  switch (command.outcome) {
    case volmira::WindowCommandLine::Outcome::kHelp:
      std::cout << volmira::WindowUsageText();
      return 0;
    case volmira::WindowCommandLine::Outcome::kVersion:
      std::cout << "volmira " << VOLMIRA_VERSION << '\n';
      return 0;
    case volmira::WindowCommandLine::Outcome::kUsageError:
      std::cerr << "volmira: " << command.error << "\nTry 'volmira --help' for more information.\n";
      return volmira::kBadCommandLineStatus;
    case volmira::WindowCommandLine::Outcome::kRun:
      break;
  }
  const bool platformForced = volmira::ForcePlatformFromEnvironment();
  QApplication application(argc, argv);
  volmira::KeepNoSettings();
  // Qt has read it; programs started from here get the user's environment.
  if (platformForced) qunsetenv("QT_QPA_PLATFORM");
  // Docks and Wayland compositors match the window to its menu entry by this.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.volmira.Volmira"));
  QIcon icon(QStringLiteral(":/icons/volmira-32x32.png"));
  icon.addFile(QStringLiteral(":/icons/volmira-128x128.png"));
  QApplication::setWindowIcon(icon);

  volmira::BoardSelector board;
  std::unique_ptr<volmira::HidBackend> backend;
  try {
    board = volmira::ParseBoardSelector(command.board);
    backend = volmira::MakeSelectedBackend(
        board, [] { return std::make_unique<volmira::HidapiBackend>(); });
  } catch (const volmira::BoardSelectorError& error) {
    return volmira::ReportStartupFailure(
        volmira::BoardSelectorError("--board: " + std::string(error.what())), std::cerr,
        volmira::kBadCommandLineStatus);
  } catch (const std::exception& error) {
    return volmira::ReportStartupFailure(error, std::cerr);
  }
  volmira::TForm1 form(std::move(backend));
  if (board.kind != volmira::BoardSelector::Kind::kAny) form.SetBoardName(board.text);
  form.show();
  return QApplication::exec();
}
