// --board usb:PORT on a copy of sysfs: the controller sees only the board in
// that socket, at each listing, whatever hidraw node it has.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "exchange/board_selector.h"
#include "exchange/hid_controller.h"
#include "exchange/linux/usb_port_path.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_hidraw_sysfs.h"

namespace volmira {
namespace {

// The simulated stack, with the ports sysfs gives its nodes as the hidapi
// backend looks them up.
class PortedBackend : public sim::SimulatedBackend {
 public:
  PortedBackend(std::shared_ptr<sim::SimulatedBus> bus, const test::FakeHidrawSysfs& sysfs)
      : SimulatedBackend(std::move(bus)), sysfs_(sysfs) {}
  std::string UsbPortAt(const std::string& path) override {
    return UsbPortPath(path, sysfs_.ClassDir()).value_or(std::string());
  }

 private:
  const test::FakeHidrawSysfs& sysfs_;
};

class ChosenByPortTest : public ::testing::Test {
 protected:
  // Plugs a board into the bus, which gives it the lowest free node, and
  // into `port` in sysfs under that node.
  std::shared_ptr<sim::SimulatedBoard> Plug(const std::string& port) {
    auto board = bus_->Plug();
    const std::string node = board->info.path.substr(std::string("/dev/").size());
    sysfs_.PlugUsb(node, port, board->info.instance);
    return board;
  }
  void Unplug(const std::shared_ptr<sim::SimulatedBoard>& board) {
    sysfs_.Unplug(board->info.path.substr(std::string("/dev/").size()));
    bus_->Unplug(board);
  }

  std::unique_ptr<HidDeviceController> Controller(const std::string& selector) {
    return std::make_unique<HidDeviceController>(
        MakeSelectedBackend(ParseBoardSelector(selector),
                            [this] { return std::make_unique<PortedBackend>(bus_, sysfs_); }));
  }

  static std::vector<std::string> Paths(const HidDeviceController& controller) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
      paths.push_back(controller.Device(i).Path());
    }
    return paths;
  }

  std::shared_ptr<sim::SimulatedBus> bus_ = std::make_shared<sim::SimulatedBus>();
  test::FakeHidrawSysfs sysfs_;
};

TEST_F(ChosenByPortTest, TakesOnlyTheBoardInThatSocket) {
  Plug("1-1.4");
  Plug("1-1.3");
  const auto controller = Controller("usb:1-1.3");
  EXPECT_EQ(Paths(*controller), std::vector<std::string>{"/dev/hidraw1"});
  CheckedOutDevice device;
  ASSERT_TRUE(controller->CheckOutByID(device, 0x0925, 0x1234));
  EXPECT_EQ(device->Path(), "/dev/hidraw1");
}

// A port is no prefix of another: 1-1 is the hub that 1-1.4 hangs on.
TEST_F(ChosenByPortTest, AnEmptySocketHasNoBoard) {
  Plug("1-1.4");
  Plug("2-1");
  const auto controller = Controller("usb:1-1");
  EXPECT_EQ(controller->DeviceCount(), 0U);
  CheckedOutDevice device;
  EXPECT_FALSE(controller->CheckOutByID(device, 0x0925, 0x1234));
}

TEST_F(ChosenByPortTest, FindsTheBoardAgainAfterAReplugUnderItsNewNode) {
  const auto first = Plug("1-1.4");
  Plug("1-1.3");
  const auto controller = Controller("usb:1-1.4");
  ASSERT_EQ(Paths(*controller), std::vector<std::string>{"/dev/hidraw0"});

  // Pulled out; meanwhile another socket's board takes its node, so the
  // board comes back into its own socket under a new one.
  Unplug(first);
  controller->Refresh();
  EXPECT_EQ(controller->DeviceCount(), 0U);
  Plug("1-2");
  Plug("1-1.4");
  controller->Refresh();
  EXPECT_EQ(Paths(*controller), std::vector<std::string>{"/dev/hidraw2"});
  CheckedOutDevice device;
  ASSERT_TRUE(controller->CheckOutByID(device, 0x0925, 0x1234));
  EXPECT_EQ(device->Path(), "/dev/hidraw2");
}

// The simulator's board, made through /dev/uhid, is in no socket.
TEST_F(ChosenByPortTest, AUhidBoardIsInNoSocket) {
  auto board = bus_->Plug();
  sysfs_.PlugUhid("hidraw0", board->info.instance);
  for (const char* selector : {"usb:1-1", "usb:0-0"}) {
    EXPECT_EQ(Controller(selector)->DeviceCount(), 0U) << selector;
  }
  EXPECT_EQ(Controller("any")->DeviceCount(), 1U);
}

}  // namespace
}  // namespace volmira
