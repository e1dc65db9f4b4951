#include <QApplication>
#include <memory>

#include "app/main_window.h"
#include "exchange/hidapi_backend.h"

int main(int argc, char* argv[]) {
  // The layout is in pixels; scaling it with the screen would move controls
  // off the places the panel's users know.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication application(argc, argv);
  volmira::TForm1 form(std::make_unique<volmira::HidapiBackend>());
  form.show();
  return QApplication::exec();
}
