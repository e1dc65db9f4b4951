// Runs inside the test machine: the program's real HID stack (hidapi over the
// kernel's hidraw) against volmira-board-sim on uhid.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/hidapi/hidapi_backend.h"
#include "simulator_process.h"
#include "tests/support/fake_panel.h"
#include "udev_monitor.h"

namespace volmira::e2e {
namespace {

using Inputs = std::array<std::string, 2>;
using test::FakePanel;

// The controller on the real backend, made once the board is listed.
std::unique_ptr<HidDeviceController> ControllerWithBoard() {
  // The wait needs the backend through its pointer, so it comes before the move: afterwards
  // `backend` is null and the controller is the sole owner.
  auto backend = std::make_unique<HidapiBackend>();
  WaitForBoardListed(*backend);
  return std::make_unique<HidDeviceController>(std::move(backend));
}

// Goes by the controller's own list, which follows a plug or unplug only after Refresh(). Both ids
// have to match, and a count rather than a yes or no lets a test notice a board listed twice.
std::size_t BoardsListed(const HidDeviceController& controller) {
  std::size_t boards = 0;
  for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
    const HidDevice& device = controller.Device(i);
    if (device.VendorID() == kBoardVendorId && device.ProductID() == kBoardProductId) ++boards;
  }
  return boards;
}

const Bytes kZeros(8, 0x00);

// The outputs travel in the first byte and the other seven stay zero: 0x0e gives 0e 00 00 00 00 00
// 00 00.
Bytes OutputByteReport(std::uint8_t outputs) {
  Bytes report(8, 0x00);
  report[0] = outputs;
  return report;
}

using Raw = std::array<std::uint8_t, 2>;

// `texts` holds outputs 1 to 4 in order, and output 1 is the lowest bit of `outputByte`: "0", "1",
// "1", "1" is 2 + 4 + 8 = 0x0e, and "1", "0", "0", "1" is 1 + 8 = 0x09.
struct Tick {
  OutputStates texts;
  std::uint8_t outputByte;
  std::vector<Bytes> boardReceives;
};

TEST(BoardOverUhid, EveryTickSendsZerosThenTheOutputByteTwice) {
  SimulatorProcess board({"--in1", "255", "--in2", "0"});
  const auto controller = ControllerWithBoard();
  FakePanel panel;

  const std::vector<Tick> ticks{
      {{"0", "1", "1", "1"}, 0x0e, {kZeros, OutputByteReport(0x0e), OutputByteReport(0x0e)}},
      {{"1", "0", "0", "1"}, 0x09, {kZeros, OutputByteReport(0x09), OutputByteReport(0x09)}},
  };
  // Runs on across the ticks, because the simulator numbers its reports from its start, beginning
  // at 1: the first tick checks reports 1 to 3, the second 4 to 6.
  int received = 0;
  for (const Tick& tick : ticks) {
    panel.outputs = tick.texts;
    const RunResult result = RunExchangeCycle(*controller, panel);
    EXPECT_EQ(result.status, RunStatus::kOk) << result.note;
    EXPECT_EQ(result.outputs, tick.outputByte);
    EXPECT_EQ(result.inputs, (Raw{255, 0}));
    for (const Bytes& expected : tick.boardReceives) {
      EXPECT_EQ(board.WaitForOutput(++received), expected) << "output report " << received;
    }
  }
  EXPECT_EQ(panel.shown, std::vector<Inputs>(ticks.size(), Inputs{"5", "0"}));
}

// The raw values must stay within 0 to 255, as they are narrowed to a byte for the comparison. The
// volts are raw * 5 / 255 with up to 15 significant digits: 36 gives 0.705882352941176.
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
  FakePanel panel;

  const RunResult result = RunExchangeCycle(*controller, panel);

  EXPECT_EQ(result.status, RunStatus::kOk) << result.note;
  EXPECT_EQ(result.inputs, (Raw{static_cast<std::uint8_t>(reading.raw1),
                                static_cast<std::uint8_t>(reading.raw2)}));
  EXPECT_EQ(panel.shown, std::vector<Inputs>{reading.volts});
}

// The value 36 appears on each input in turn, next to a different neighbour, so swapped inputs or
// a scale that fits only one of them would show.
INSTANTIATE_TEST_SUITE_P(Readings, Voltages,
                         testing::Values(Reading{255, 0, {"5", "0"}},
                                         Reading{36, 255, {"0.705882352941176", "5"}},
                                         Reading{0, 36, {"0", "0.705882352941176"}}));

TEST(BoardOverUhid, UnpluggedBoardIsLeftAloneAndComesBackAfterRefresh) {
  // Listens before the simulator starts, or the first "add" could pass unheard and the wait for it
  // below would fail.
  UdevMonitor udev;
  SimulatorProcess board({"--in1", "36", "--in2", "255"});
  const auto controller = ControllerWithBoard();
  FakePanel panel;
  const Inputs measured{"0.705882352941176", "5"};

  ASSERT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kOk);
  ASSERT_EQ(panel.shown, std::vector<Inputs>{measured});
  udev.WaitFor("add");  // the first plug-in, still queued

  // The same signal toggles the plug: this one takes the board away, the next one brings it back.
  board.Signal(SIGUSR1);
  board.WaitForLine("unplugged");
  udev.WaitFor("remove");
  // Before the program has heard of it: the stale entry's open finds the node
  // gone, which says the board was unplugged.
  EXPECT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kGone);
  // Only now does the stale entry leave the list, which turns the outcome from kGone into
  // kNoBoard.
  controller->Refresh();
  EXPECT_EQ(BoardsListed(*controller), 0U);
  EXPECT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kNoBoard);
  EXPECT_EQ(panel.shown.size(), 1U) << "a run without the board showed inputs";

  board.Signal(SIGUSR1);
  board.WaitForLine("plugged in");
  udev.WaitFor("add");
  controller->Refresh();
  ASSERT_EQ(BoardsListed(*controller), 1U);
  // The first run used up reports 1 to 3, so the zeros that open this run have to be number 4.
  EXPECT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kOk);

  EXPECT_EQ(panel.shown, (std::vector<Inputs>{measured, measured}));
  // Numbered since the start: nothing reached the board while it was away.
  EXPECT_EQ(board.WaitForOutput(4), kZeros);
}

TEST(BoardOverUhid, TimedUnplugComesBackOnItsOwn) {
  UdevMonitor udev;
  // Input 2 is left unset and is expected to show as "0".
  SimulatorProcess board({"--in1", "255", "--unplug-after", "0.5", "--replug-after", "0.5"});
  udev.WaitFor("add");
  board.WaitForLine("unplugged");
  udev.WaitFor("remove");
  board.WaitForLine("plugged in");
  udev.WaitFor("add");
  // Made only after the board is back, so its list needs no Refresh().
  const auto controller = ControllerWithBoard();
  FakePanel panel;

  EXPECT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kOk);

  EXPECT_EQ(panel.shown, (std::vector<Inputs>{{"5", "0"}}));
}

TEST(BoardOverUhid, StalledBoardCostsOneRunBoundAndRecovers) {
  SimulatorProcess board({"--in1", "255", "--in2", "36", "--stall-after", "1"});
  const auto controller = ControllerWithBoard();
  FakePanel panel;
  panel.outputs = {"1", "1", "0", "0"};
  const Inputs measured{"5", "0.705882352941176"};

  ASSERT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kOk);
  // Without this wait the next run could still meet a board that answers.
  board.WaitForLine("stalled");

  const auto start = std::chrono::steady_clock::now();
  const RunResult stalled = RunExchangeCycle(*controller, panel);
  const auto took = std::chrono::steady_clock::now() - start;
  // Not a speed measure: this only tells a run that ends at its bound from one
  // that waits for the board forever. The slack covers the emulated machine.
  EXPECT_LT(took, kTransferBound + std::chrono::seconds(5));
  EXPECT_EQ(stalled.status, RunStatus::kNoAnswer) << stalled.note;
  EXPECT_EQ(panel.shown, std::vector<Inputs>{measured});
  // A stalled board still takes the writes of the run.
  EXPECT_EQ(stalled.outputs, 0x03);
  // Three reports per run: 1 to 3 came from the answered run, so number 6 is the last one of the
  // stalled run. Outputs 1 and 2 on make 1 + 2 = 0x03.
  EXPECT_EQ(board.WaitForOutput(6), OutputByteReport(0x03));

  board.Signal(SIGUSR2);
  board.WaitForLine("answering");
  // The same controller goes on without a Refresh(): the board stayed plugged in, and a run
  // without an answer must not spoil the next.
  EXPECT_EQ(RunExchangeCycle(*controller, panel).status, RunStatus::kOk);
  EXPECT_EQ(panel.shown, (std::vector<Inputs>{measured, measured}));
}

}  // namespace
}  // namespace volmira::e2e
