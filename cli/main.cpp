#include <unistd.h>

#include <QCoreApplication>
#include <iostream>
#include <memory>

#include "cli/commands.h"
#include "cli/linux/system_record_clock.h"
#include "exchange/hidapi_backend.h"
#include "hotplug/device_change_notifier.h"

int main(int argc, char* argv[]) {
  using namespace volmira;
  // Before any thread exists, so that every thread inherits the mask.
  cli::BlockStopSignals();
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("volmira-cli"));

  // The window's own notices: a board plugged back in is used again without
  // listing the devices before every run.
  bool devicesChanged = false;
  DeviceChangeNotifier* notifier = CreateDeviceChangeNotifier(&application);
  QObject::connect(notifier, &DeviceChangeNotifier::DevicesChanged,
                   [&devicesChanged] { devicesChanged = true; });

  cli::CliEnvironment environment;
  environment.makeBackend = [] { return std::make_unique<HidapiBackend>(); };
  environment.makeClock = [] { return std::make_unique<cli::SystemRecordClock>(); };
  environment.devicesChanged = [&devicesChanged] {
    QCoreApplication::processEvents();
    return std::exchange(devicesChanged, false);
  };
  environment.out = &std::cout;
  environment.err = &std::cerr;
  environment.statusLine = ::isatty(STDERR_FILENO) == 1;
  return cli::RunCli(QCoreApplication::arguments(), environment);
}
