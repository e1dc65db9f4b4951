#pragma once

// Device notices straight from the device directory, for systems where no
// udevd passes on the kernel's events (containers, minimal systems): the
// kernel's devtmpfs makes and removes the hidraw nodes there by itself.

#include <string>

#include "hotplug/device_change_notifier.h"

namespace volmira {

// Fires DevicesChanged when hidraw* nodes appear in or vanish from
// `directory`, once for everything that happened since the last time. nullptr
// when the directory cannot be watched.
DeviceChangeNotifier* CreateDevDirectoryNotifier(const std::string& directory, QObject* parent);

}  // namespace volmira
