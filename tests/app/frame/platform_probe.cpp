// Starts Qt the way the program does and prints the platform plugin Qt
// loaded, for wayland_platform_test.sh.

#include <QGuiApplication>
#include <iostream>

#include "app/platform_choice.h"

int main(int argc, char* argv[]) {
  volmira::ForcePlatformFromEnvironment();
  const QGuiApplication application(argc, argv);
  std::cout << QGuiApplication::platformName().toStdString() << '\n';
  return 0;
}
