#include <QApplication>
#include <QIcon>
#include <memory>

#include "app/main_window.h"
#include "exchange/hidapi_backend.h"

int main(int argc, char* argv[]) {
  // The layout is in pixels; scaling it with the screen would move controls
  // off the places the panel's users know.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication application(argc, argv);
  // Docks and Wayland compositors match the window to its menu entry by this.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.volmira.Volmira"));
  QIcon icon(QStringLiteral(":/icons/volmira-32x32.png"));
  icon.addFile(QStringLiteral(":/icons/volmira-128x128.png"));
  QApplication::setWindowIcon(icon);

  volmira::TForm1 form(std::make_unique<volmira::HidapiBackend>());
  form.show();
  return QApplication::exec();
}
