/*
 * Subscribes to udevd's hidraw events through libudev and hands a test the device node of the next
 * event with a given action. Events queue on the monitor's socket from construction on, so create
 * the object before causing the change to wait for. WaitFor consumes what it reads, skipped events
 * included, so wait for actions in the order they happen.
 */
#include "udev_monitor.h"

#include <libudev.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <iostream>
#include <stdexcept>

#include "simulator_process.h"

namespace volmira::e2e {

UdevMonitor::UdevMonitor() : udev_(udev_new()) {
  if (udev_ == nullptr) throw std::runtime_error("udev_new failed");
  // The "udev" source, not "kernel": events after udevd has created the node,
  // which is when a program may open it.
  monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
  if (monitor_ == nullptr ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor_, "hidraw", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor_) < 0) {
    // The destructor does not run when a constructor throws, so both are released here; libudev
    // accepts a null monitor.
    udev_monitor_unref(monitor_);
    udev_unref(udev_);
    throw std::runtime_error("cannot listen to udev events");
  }
}

UdevMonitor::~UdevMonitor() {
  udev_monitor_unref(monitor_);
  udev_unref(udev_);
}

std::string UdevMonitor::WaitFor(std::string_view action) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + kStepBound;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      throw std::runtime_error("no udev '" + std::string(action) +
                               "' event for a hidraw device (is systemd-udevd running?)");
    }
    pollfd watched{udev_monitor_get_fd(monitor_), POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    // A timeout or a failed poll goes back to the deadline check, which ends the wait.
    if (ready <= 0) continue;
    udev_device* const device = udev_monitor_receive_device(monitor_);
    if (device == nullptr) continue;
    const char* const got = udev_device_get_action(device);
    const char* const node = udev_device_get_devnode(device);
    // Both strings belong to the device, so they are copied before it is released.
    const std::string seen = got != nullptr ? got : "";
    std::string path = node != nullptr ? node : "";
    udev_device_unref(device);
    std::cout << "[udev] " << seen << ' ' << path << std::endl;
    if (seen == action) return path;
  }
}

}  // namespace volmira::e2e
