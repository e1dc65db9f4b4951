#pragma once

// Tells the window, or the command line's recorder, when HID devices were
// added to or removed from the system, so that the device list follows plugging
// and unplugging.

#include <QObject>

namespace volmira {

class DeviceChangeNotifier : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

 signals:
  void DevicesChanged();
};

// The platform's notifier, owned by `parent`. On Linux that is udevd's events
// while udevd runs, else the hidraw nodes coming and going in /dev. Where the
// system offers no notices (or they cannot be subscribed to), a notifier that
// never fires.
DeviceChangeNotifier* CreateDeviceChangeNotifier(QObject* parent);

}  // namespace volmira
