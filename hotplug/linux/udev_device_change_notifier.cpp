#include <libudev.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <QSocketNotifier>
#include <cerrno>
#include <memory>
#include <string_view>

#include "hotplug/device_change_notifier.h"
#include "hotplug/linux/dev_directory_notifier.h"
#include "posix/unique_fd.h"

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

DeviceChangeNotifier* CreateUdevNotifier(QObject* parent) {
  UdevPtr<udev> context{udev_new()};
  UdevPtr<udev_monitor> monitor{context ? udev_monitor_new_from_netlink(context.get(), "udev")
                                        : nullptr};
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor.get(), "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor.get()) < 0) {
    return nullptr;
  }
  return new UdevDeviceChangeNotifier(std::move(context), std::move(monitor), parent);
}

// Whether udevd listens on its control socket. The socket alone tells
// nothing: a udevd that was stopped leaves it behind.
bool UdevdIsRunning() {
  constexpr std::string_view kControl = "/run/udev/control";
  const UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!socket) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  kControl.copy(address.sun_path, kControl.size());
  if (::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return true;
  }
  // Only root may connect. Anyone else has to go by the socket being there,
  // which is right but for a udevd stopped on a system one does not own.
  return errno == EACCES || errno == EPERM;
}

}  // namespace

DeviceChangeNotifier* CreateDeviceChangeNotifier(QObject* parent) {
  // Without udevd nobody sends "udev" events and the monitor would stay silent
  // for good. Only one of the two listens: with udevd, a node appears in /dev
  // before udevd has granted access to it, and udevd's event is the one to wait
  // for. Decided once: a udevd started later is not followed.
  if (UdevdIsRunning()) {
    if (auto* notifier = CreateUdevNotifier(parent)) return notifier;
  }
  if (auto* notifier = CreateDevDirectoryNotifier("/dev", parent)) return notifier;
  return new DeviceChangeNotifier(parent);
}

}  // namespace volmira
