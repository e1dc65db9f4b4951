// The program exactly as app/main.cpp starts it, plus the first-paint probe:
// what row 3 times from outside.

#include <QApplication>
#include <memory>

#include "app/main_window.h"
#include "bench/first_paint_probe.h"
#include "exchange/hidapi_backend.h"

int main(int argc, char* argv[]) {
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication application(argc, argv);
  volmira::TForm1 form(std::make_unique<volmira::HidapiBackend>());
  volmira::bench::FirstPaintProbe probe(form);
  form.show();
  return QApplication::exec();
}
