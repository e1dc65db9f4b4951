// The board's USB port found through sysfs, on a copy of sysfs's layout: the
// hidraw node's "device" link leads to the HID device, inside the USB
// interface, inside the USB device whose name is the port.

#include "exchange/linux/usb_port_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/fake_hidraw_sysfs.h"

namespace volmira {
namespace {

namespace fs = std::filesystem;

struct PortCase {
  std::string board;
  std::optional<std::string> port;
};

class UsbPortPathTest : public ::testing::TestWithParam<PortCase> {
 protected:
  void SetUp() override {
    sysfs_.PlugUsb("hidraw3", "1-1.4", "0003:0925:1234.000B");
    sysfs_.PlugUsb("hidraw4", "2-3", "0003:0925:1234.000C");
    // A board the simulator made through /dev/uhid: on bus 0003 all the same.
    sysfs_.PlugUhid("hidraw6", "0003:0925:1234.000D");
    sysfs_.Link("hidraw5",
                sysfs_.Root() / "devices/platform/i2c-1/i2c-ELAN0001:00/0018:04F3:3195.0001");
    // A node whose device went away while the list was read.
    fs::create_directories(sysfs_.ClassDir() / "hidraw7");
    fs::create_directory_symlink(sysfs_.Root() / "devices/gone",
                                 sysfs_.ClassDir() / "hidraw7" / "device");
  }

  test::FakeHidrawSysfs sysfs_;
};

TEST_P(UsbPortPathTest, FindsThePortOfTheBoardNamed) {
  EXPECT_EQ(UsbPortPath(GetParam().board, sysfs_.ClassDir()), GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Boards, UsbPortPathTest,
    ::testing::Values(
        PortCase{"/dev/hidraw3", "1-1.4"}, PortCase{"0003:0925:1234.000B", "1-1.4"},
        PortCase{"/dev/hidraw4", "2-3"},
        // Not in a USB interface: no port to go by.
        PortCase{"/dev/hidraw6", std::nullopt}, PortCase{"0003:0925:1234.000D", std::nullopt},
        PortCase{"/dev/hidraw5", std::nullopt}, PortCase{"0018:04F3:3195.0001", std::nullopt},
        PortCase{"/dev/hidraw7", std::nullopt},
        // A port is its own answer, attached or not.
        PortCase{"usb:1-1.4", "1-1.4"}, PortCase{"usb:9-9.9", "9-9.9"},
        PortCase{"usb:1/1.4", std::nullopt},
        // Not attached, or not a name --board takes.
        PortCase{"/dev/hidraw9", std::nullopt}, PortCase{"0003:0925:1234.000E", std::nullopt},
        PortCase{"hidraw3", std::nullopt}, PortCase{"1-1.4", std::nullopt}));

// The uhid misc device's own parent is no USB device: "misc" is not a port.
TEST(UsbPortPathInterfaceTest, NeedsAUsbInterfaceAboveTheHidDevice) {
  test::FakeHidrawSysfs sysfs;
  const fs::path usb = sysfs.Root() / "devices/pci0000:00/0000:00:14.0/usb1/1-2";
  sysfs.Link("hidraw0", usb / "1-2:1.0" / "0003:0925:1234.0001");
  // The HID device straight in the USB device, or in an interface of another one.
  sysfs.Link("hidraw1", usb / "0003:0925:1234.0002");
  sysfs.Link("hidraw2", usb / "1-3:1.0" / "0003:0925:1234.0003");
  sysfs.Link("hidraw3", usb / "1-2:1" / "0003:0925:1234.0004");
  EXPECT_EQ(UsbPortPath("/dev/hidraw0", sysfs.ClassDir()), "1-2");
  EXPECT_EQ(UsbPortPath("/dev/hidraw1", sysfs.ClassDir()), std::nullopt);
  EXPECT_EQ(UsbPortPath("/dev/hidraw2", sysfs.ClassDir()), std::nullopt);
  EXPECT_EQ(UsbPortPath("/dev/hidraw3", sysfs.ClassDir()), std::nullopt);
}

TEST(UsbPortPathWithoutSysfsTest, FindsNothing) {
  EXPECT_EQ(UsbPortPath("/dev/hidraw0", "/nonexistent/class/hidraw"), std::nullopt);
}

}  // namespace
}  // namespace volmira
