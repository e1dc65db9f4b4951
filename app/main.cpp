#include <QApplication>
#include <QIcon>
#include <exception>
#include <iostream>
#include <memory>

#include "app/main_window.h"
#include "app/no_settings.h"
#include "app/platform_choice.h"
#include "app/startup_failure.h"
#include "exchange/hidapi_backend.h"

int main(int argc, char* argv[]) {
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

  std::unique_ptr<volmira::HidBackend> backend;
  try {
    backend = std::make_unique<volmira::HidapiBackend>();
  } catch (const std::exception& error) {
    return volmira::ReportStartupFailure(error, std::cerr);
  }
  volmira::TForm1 form(std::move(backend));
  form.show();
  return QApplication::exec();
}
