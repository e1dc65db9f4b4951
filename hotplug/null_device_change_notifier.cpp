#include "hotplug/device_change_notifier.h"

namespace volmira {

// Platforms without a notifier of their own: the list is the one taken at start.
DeviceChangeNotifier* CreateDeviceChangeNotifier(QObject* parent) {
  return new DeviceChangeNotifier(parent);
}

}  // namespace volmira
