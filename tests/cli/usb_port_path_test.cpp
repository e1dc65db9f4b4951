// The board's USB port found through sysfs, on a copy of sysfs's layout: the
// hidraw node's "device" link leads to the HID device, inside the USB
// interface, inside the USB device whose name is the port.

#include "cli/linux/usb_port_path.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <optional>
#include <string>

namespace volmira::cli {
namespace {

namespace fs = std::filesystem;

struct PortCase {
  std::string board;
  std::optional<std::string> port;
};

class UsbPortPathTest : public ::testing::TestWithParam<PortCase> {
 protected:
  void SetUp() override {
    const fs::path root = dir_.path().toStdString();
    const fs::path usb =
        root / "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.4/1-1.4:1.0" / "0003:0925:1234.000B";
    const fs::path i2c = root / "devices/platform/i2c-1/i2c-ELAN0001:00/0018:04F3:3195.0001";
    Node("hidraw3", usb);
    Node("hidraw5", i2c);
    // A node whose device went away while the list was read.
    fs::create_directories(classDir_ / "hidraw7");
    fs::create_directory_symlink(root / "devices/gone", classDir_ / "hidraw7" / "device");
  }

  void Node(const std::string& name, const fs::path& device) {
    fs::create_directories(device);
    fs::create_directories(classDir_ / name);
    fs::create_directory_symlink(device, classDir_ / name / "device");
  }

  QTemporaryDir dir_;
  fs::path classDir_ = fs::path(dir_.path().toStdString()) / "class/hidraw";
};

TEST_P(UsbPortPathTest, FindsThePortOfTheBoardNamed) {
  EXPECT_EQ(UsbPortPath(GetParam().board, classDir_), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(Boards, UsbPortPathTest,
                         ::testing::Values(PortCase{"/dev/hidraw3", "1-1.4"},
                                           PortCase{"0003:0925:1234.000B", "1-1.4"},
                                           // Not on USB: no port to go by.
                                           PortCase{"/dev/hidraw5", std::nullopt},
                                           PortCase{"0018:04F3:3195.0001", std::nullopt},
                                           PortCase{"/dev/hidraw7", std::nullopt},
                                           // Not attached, or not a name --board takes.
                                           PortCase{"/dev/hidraw9", std::nullopt},
                                           PortCase{"0003:0925:1234.000C", std::nullopt},
                                           PortCase{"hidraw3", std::nullopt},
                                           PortCase{"1-1.4", std::nullopt}));

TEST(UsbPortPathWithoutSysfsTest, FindsNothing) {
  EXPECT_EQ(UsbPortPath("/dev/hidraw0", "/nonexistent/class/hidraw"), std::nullopt);
}

}  // namespace
}  // namespace volmira::cli
