// Runs inside the test machine: the program's real HID stack (hidapi over the
// kernel's hidraw) against volmira-board-sim on uhid.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/hidapi_backend.h"
#include "simulator_process.h"
#include "udev_monitor.h"

namespace volmira::e2e {
namespace {

using Inputs = std::pair<std::string, std::string>;

class RecordingPanel : public ExchangePanel {
 public:
  OutputStates texts{"0", "0", "0", "0"};
  std::vector<Inputs> shown;

  OutputStates OutputTexts() const override { return texts; }
  void ShowInputs(const std::string& input1, const std::string& input2) override {
    shown.emplace_back(input1, input2);
  }
  char DecimalSeparator() const override { return '.'; }
  void RepaintNow() override {}
};

// The controller on the real backend, made once the board is listed.
std::unique_ptr<HidDeviceController> ControllerWithBoard() {
  auto backend = std::make_unique<HidapiBackend>();
  WaitForBoardListed(*backend);
  return std::make_unique<HidDeviceController>(std::move(backend));
}

std::size_t BoardsListed(const HidDeviceController& controller) {
  std::size_t boards = 0;
  for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
    const HidDevice& device = controller.Device(i);
    if (device.VendorID() == kBoardVendorId && device.ProductID() == kBoardProductId) ++boards;
  }
  return boards;
}

const Bytes kZeros(8, 0x00);

Bytes OutputByteReport(std::uint8_t outputs) {
  Bytes report(8, 0x00);
  report[0] = outputs;
  return report;
}

struct Tick {
  OutputStates texts;
  std::vector<Bytes> boardReceives;
};

TEST(BoardOverUhid, EveryTickSendsZerosThenTheOutputByteTwice) {
  SimulatorProcess board({"--in1", "255", "--in2", "0"});
  const auto controller = ControllerWithBoard();
  RecordingPanel panel;

  const std::vector<Tick> ticks{
      {{"0", "1", "1", "1"}, {kZeros, OutputByteReport(0x0e), OutputByteReport(0x0e)}},
      {{"1", "0", "0", "1"}, {kZeros, OutputByteReport(0x09), OutputByteReport(0x09)}},
  };
  int received = 0;
  for (const Tick& tick : ticks) {
    panel.texts = tick.texts;
    RunExchangeCycle(*controller, panel);
    for (const Bytes& expected : tick.boardReceives) {
      EXPECT_EQ(board.WaitForOutput(++received), expected) << "output report " << received;
    }
  }
  EXPECT_EQ(panel.shown, std::vector<Inputs>(ticks.size(), Inputs{"5", "0"}));
}

struct Reading {
  int raw1, raw2;
  Inputs volts;
};

class Voltages : public testing::TestWithParam<Reading> {};

TEST_P(Voltages, ShowWhatTheBoardMeasured) {
  const Reading& reading = GetParam();
  SimulatorProcess board(
      {"--in1", std::to_string(reading.raw1), "--in2", std::to_string(reading.raw2)});
  const auto controller = ControllerWithBoard();
  RecordingPanel panel;

  RunExchangeCycle(*controller, panel);

  EXPECT_EQ(panel.shown, std::vector<Inputs>{reading.volts});
}

INSTANTIATE_TEST_SUITE_P(Readings, Voltages,
                         testing::Values(Reading{255, 0, {"5", "0"}},
                                         Reading{36, 255, {"0.705882352941176", "5"}},
                                         Reading{0, 36, {"0", "0.705882352941176"}}));

TEST(BoardOverUhid, UnpluggedBoardIsLeftAloneAndComesBackAfterRefresh) {
  UdevMonitor udev;
  SimulatorProcess board({"--in1", "36", "--in2", "255"});
  const auto controller = ControllerWithBoard();
  RecordingPanel panel;
  const Inputs measured{"0.705882352941176", "5"};

  RunExchangeCycle(*controller, panel);
  ASSERT_EQ(panel.shown, std::vector<Inputs>{measured});
  udev.WaitFor("add");  // the first plug-in, still queued

  board.Signal(SIGUSR1);
  board.WaitForLine("unplugged");
  udev.WaitFor("remove");
  // Before the program has heard of it: the stale entry fails to open.
  RunExchangeCycle(*controller, panel);
  controller->Refresh();
  EXPECT_EQ(BoardsListed(*controller), 0U);
  RunExchangeCycle(*controller, panel);
  EXPECT_EQ(panel.shown.size(), 1U) << "a run without the board showed inputs";

  board.Signal(SIGUSR1);
  board.WaitForLine("plugged in");
  udev.WaitFor("add");
  controller->Refresh();
  ASSERT_EQ(BoardsListed(*controller), 1U);
  RunExchangeCycle(*controller, panel);

  EXPECT_EQ(panel.shown, (std::vector<Inputs>{measured, measured}));
  // Numbered since the start: nothing reached the board while it was away.
  EXPECT_EQ(board.WaitForOutput(4), kZeros);
}

TEST(BoardOverUhid, TimedUnplugComesBackOnItsOwn) {
  UdevMonitor udev;
  SimulatorProcess board({"--in1", "255", "--unplug-after", "0.5", "--replug-after", "0.5"});
  udev.WaitFor("add");
  board.WaitForLine("unplugged");
  udev.WaitFor("remove");
  board.WaitForLine("plugged in");
  udev.WaitFor("add");
  const auto controller = ControllerWithBoard();
  RecordingPanel panel;

  RunExchangeCycle(*controller, panel);

  EXPECT_EQ(panel.shown, (std::vector<Inputs>{{"5", "0"}}));
}

TEST(BoardOverUhid, StalledBoardCostsOneReadBoundAndRecovers) {
  SimulatorProcess board({"--in1", "255", "--in2", "36", "--stall-after", "1"});
  const auto controller = ControllerWithBoard();
  RecordingPanel panel;
  panel.texts = {"1", "1", "0", "0"};
  const Inputs measured{"5", "0.705882352941176"};

  RunExchangeCycle(*controller, panel);
  board.WaitForLine("stalled");

  const auto start = std::chrono::steady_clock::now();
  RunExchangeCycle(*controller, panel);
  const auto took = std::chrono::steady_clock::now() - start;
  // Not a speed measure: this only tells a bounded read from one that waits
  // for the board forever. The slack covers the emulated machine.
  EXPECT_LT(took, kReadTimeout + std::chrono::seconds(5));
  EXPECT_EQ(panel.shown, std::vector<Inputs>{measured});
  // A stalled board still takes the writes of the run.
  EXPECT_EQ(board.WaitForOutput(6), OutputByteReport(0x03));

  board.Signal(SIGUSR2);
  board.WaitForLine("answering");
  RunExchangeCycle(*controller, panel);
  EXPECT_EQ(panel.shown, (std::vector<Inputs>{measured, measured}));
}

}  // namespace
}  // namespace volmira::e2e
