// Runs inside the test machine, where udevd reads packaging/69-volmira.rules
// from /etc/udev/rules.d and /etc/group has a plugdev group: what the real
// udevd makes of the board's hidraw node, and of the nodes of other HID
// devices, which must stay as the kernel made them (root's alone).

#include <grp.h>
#include <gtest/gtest.h>
#include <libudev.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "exchange/board.h"
#include "foreign_device.h"
#include "simulator_process.h"

namespace volmira::e2e {
namespace {

struct NodeAccess {
  std::string group;
  std::string mode;  // in octal, as ls and stat show it
  uid_t owner = 0;
  bool uaccessTag = false;
  bool uaccessCurrentTag = false;
};

struct UdevDeleter {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevContext = std::unique_ptr<udev, UdevDeleter>;
using UdevDevice = std::unique_ptr<udev_device, UdevDeleter>;

// The node's access once udevd has handled its device. The kernel creates the
// node (root, 0600) before udevd hears of it, so the rule's outcome only shows
// after udevd has written the device's database entry, which it does after it
// set the node's owner, group and mode.
NodeAccess AccessOnceHandled(const std::string& node) {
  struct stat status {};
  if (::stat(node.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + node);
  const UdevContext context(udev_new());
  if (!context) throw std::runtime_error("udev_new failed");

  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  UdevDevice device;
  while (true) {
    device.reset(udev_device_new_from_devnum(context.get(), 'c', status.st_rdev));
    if (device && udev_device_get_is_initialized(device.get()) > 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("udevd did not handle " + node);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  if (::stat(node.c_str(), &status) != 0) throw std::runtime_error("cannot stat " + node);
  NodeAccess access;
  const group* owningGroup = ::getgrgid(status.st_gid);
  access.group = owningGroup != nullptr ? owningGroup->gr_name : std::to_string(status.st_gid);
  std::array<char, 8> octal{};
  std::snprintf(octal.data(), octal.size(), "%o", status.st_mode & 07777);
  access.mode = octal.data();
  access.owner = status.st_uid;
  access.uaccessTag = udev_device_has_tag(device.get(), "uaccess") > 0;
  access.uaccessCurrentTag = udev_device_has_current_tag(device.get(), "uaccess") > 0;
  return access;
}

TEST(UdevRule, BoardNodeGoesToPlugdevReadWriteAndIsTaggedForTheSeat) {
  SimulatorProcess board({"--in1", "0", "--in2", "0"});
  const std::string node = WaitForHidrawNode(kBoardVendorId, kBoardProductId);

  const NodeAccess access = AccessOnceHandled(node);
  EXPECT_EQ(access.group, "plugdev") << node;
  EXPECT_EQ(access.mode, "660");
  EXPECT_EQ(access.owner, 0u);
  EXPECT_TRUE(access.uaccessTag);
  EXPECT_TRUE(access.uaccessCurrentTag);
}

struct OtherDevice {
  const char* what;
  HidIds ids;
};

TEST(UdevRule, OtherHidDevicesStayRootsAlone) {
  const OtherDevice devices[] = {
      {"another vendor's device", {kBusUsb, kForeignVendorId, kForeignProductId}},
      {"another product of the board's vendor", {kBusUsb, kBoardVendorId, 0x1235}},
      {"the board's ids swapped", {kBusUsb, kBoardProductId, kBoardVendorId}},
      {"the board's ids over Bluetooth", {kBusBluetooth, kBoardVendorId, kBoardProductId}},
  };
  for (const OtherDevice& other : devices) {
    SCOPED_TRACE(other.what);
    ForeignDevice device(other.ids);
    const std::string node = WaitForHidrawNode(other.ids.vendor, other.ids.product);

    const NodeAccess access = AccessOnceHandled(node);
    EXPECT_EQ(access.group, "root") << node;
    EXPECT_EQ(access.mode, "600");
    EXPECT_EQ(access.owner, 0u);
    EXPECT_FALSE(access.uaccessTag);
    EXPECT_FALSE(access.uaccessCurrentTag);
  }
}

}  // namespace
}  // namespace volmira::e2e
