// The program's way to its window as app/main.cpp takes it when the platform
// is named in QT_QPA_PLATFORM (the harness always names it) and the backend
// starts: the same high-DPI setting, desktop file name, window icon and hidapi
// backend. Plus the first-paint probe: what row 3 times from outside.

#include <QApplication>
#include <QIcon>
#include <memory>

#include "app/main_window.h"
#include "bench/first_paint_probe.h"
#include "exchange/hidapi/hidapi_backend.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.volmira.Volmira"));
  QIcon icon(QStringLiteral(":/icons/volmira-32x32.png"));
  icon.addFile(QStringLiteral(":/icons/volmira-128x128.png"));
  QApplication::setWindowIcon(icon);

  volmira::TForm1 form(std::make_unique<volmira::HidapiBackend>());
  volmira::bench::FirstPaintProbe probe(form);
  form.show();
  return QApplication::exec();
}
