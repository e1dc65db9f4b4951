#pragma once

// The hidraw events that udevd broadcasts once it has handled them: what the
// desktop program listens to before it refreshes its device list.

#include <memory>
#include <string>
#include <string_view>

struct udev;
struct udev_monitor;

namespace volmira::e2e {

class UdevMonitor {
 public:
  // Listens from now on. Throws std::runtime_error.
  UdevMonitor();
  UdevMonitor(const UdevMonitor&) = delete;
  UdevMonitor& operator=(const UdevMonitor&) = delete;
  ~UdevMonitor();

  // Skips other events up to the next hidraw event with this action ("add",
  // "remove") and returns its device node. Throws std::runtime_error when none
  // comes within kStepBound; with no udevd running none ever comes.
  std::string WaitFor(std::string_view action);

 private:
  struct udev* udev_ = nullptr;
  struct udev_monitor* monitor_ = nullptr;
};

}  // namespace volmira::e2e
