// The real window against a simulated board that answers 2.51 V on input 1
// and 3.51 V on input 2 (raw 128 and 179), so the window shows what a user
// with a board sees. scripts/screenshot takes the README's picture of it.

#include <QApplication>
#include <QIcon>
#include <memory>

#include "app/main_window.h"
#include "exchange/sim/simulated_backend.h"

int main(int argc, char* argv[]) {
  // Set up as app/main.cpp sets up the program (high-DPI setting, desktop file
  // name, icon), so that the picture shows the same window.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  QApplication application(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("org.volmira.Volmira"));
  QIcon icon(QStringLiteral(":/icons/volmira-32x32.png"));
  icon.addFile(QStringLiteral(":/icons/volmira-128x128.png"));
  QApplication::setWindowIcon(icon);

  auto bus = std::make_shared<volmira::sim::SimulatedBus>();
  const auto board = bus->Plug();
  board->inputReport[1] = 128;
  board->inputReport[2] = 179;

  volmira::TForm1 form(std::make_unique<volmira::sim::SimulatedBackend>(bus));
  form.show();
  return QApplication::exec();
}
