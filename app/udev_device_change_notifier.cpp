#include <libudev.h>

#include <QSocketNotifier>
#include <memory>

#include "app/device_change_notifier.h"

namespace volmira {

namespace {

struct UdevDeleter {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_monitor* monitor) const { udev_monitor_unref(monitor); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

// Listens on the "udev" source rather than the kernel's: its events come after
// udev has applied its rules, so a new board's node already grants access.
class UdevDeviceChangeNotifier : public DeviceChangeNotifier {
 public:
  UdevDeviceChangeNotifier(UdevPtr<udev> context, UdevPtr<udev_monitor> monitor, QObject* parent)
      : DeviceChangeNotifier(parent),
        context_(std::move(context)),
        monitor_(std::move(monitor)),
        notifier_(udev_monitor_get_fd(monitor_.get()), QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, &UdevDeviceChangeNotifier::Drain);
  }

 private:
  void Drain() {
    // One refresh for a burst of events; the monitor's socket never blocks.
    bool any = false;
    while (UdevPtr<udev_device> device{udev_monitor_receive_device(monitor_.get())}) any = true;
    if (any) emit DevicesChanged();
  }

  UdevPtr<udev> context_;
  UdevPtr<udev_monitor> monitor_;
  QSocketNotifier notifier_;
};

}  // namespace

DeviceChangeNotifier* CreateDeviceChangeNotifier(QObject* parent) {
  UdevPtr<udev> context{udev_new()};
  UdevPtr<udev_monitor> monitor{context ? udev_monitor_new_from_netlink(context.get(), "udev")
                                        : nullptr};
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    return new DeviceChangeNotifier(parent);
  }
  return new UdevDeviceChangeNotifier(std::move(context), std::move(monitor), parent);
}

}  // namespace volmira
