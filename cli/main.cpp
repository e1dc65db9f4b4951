#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "cli/commands.h"
#include "cli/linux/secrets.h"
#include "cli/linux/stop_signals.h"
#include "cli/linux/system_record_clock.h"
#include "cli/publishing.h"
#include "exchange/hidapi/hidapi_backend.h"
#include "exchange/linux/usb_port_path.h"
#include "hotplug/device_change_notifier.h"

int main(int argc, char* argv[]) {
  using namespace volmira;
  // Out of the environment before anything could read it or start a thread.
  const std::optional<std::string> taken = cli::TakeEnvironmentVariable(cli::kPasswordVariable);
  if (taken) cli::MakeUndumpable();
  // Before any thread exists, so that every thread inherits the mask.
  cli::BlockStopSignals();
  QCoreApplication application(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("volmira-cli"));

  // The system's device notices, as the window takes them too
  // (hotplug/device_change_notifier.h): a board plugged back in is used again
  // without listing the devices before every run.
  bool devicesChanged = false;
  DeviceChangeNotifier* notifier = CreateDeviceChangeNotifier(&application);
  QObject::connect(notifier, &DeviceChangeNotifier::DevicesChanged,
                   [&devicesChanged] { devicesChanged = true; });

  cli::CliEnvironment environment;
  environment.makeBackend = [] { return std::make_unique<HidapiBackend>(); };
  environment.makeClock = [] { return std::make_unique<cli::SystemRecordClock>(); };
  environment.exitOnStopSignal = [] { return std::make_shared<cli::ExitOnStopSignal>(); };
  environment.devicesChanged = [&devicesChanged] {
    QCoreApplication::processEvents();
    return std::exchange(devicesChanged, false);
  };
  environment.out = &std::cout;
  environment.err = &std::cerr;
  environment.statusLine = ::isatty(STDERR_FILENO) == 1;
  environment.usbPortPath = [](const std::string& board) { return UsbPortPath(board); };
  environment.variable = [&taken](const std::string& name) -> std::optional<std::string> {
    if (name == cli::kPasswordVariable) return std::optional<std::string>(taken);
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  environment.holdingSecret = [] { cli::MakeUndumpable(); };
  return cli::RunCli(QCoreApplication::arguments(), environment);
}
