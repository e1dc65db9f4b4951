/*
 * Runs the whole exchange against a simulated board and checks both ends of it: the reports the
 * board received, and the texts, repaints and RunResult on the caller's side. A case plugs a board
 * into the shared bus, sets its input report or a fault, calls Run() and then reads the board's
 * counters. The controller is made on first use and lists what is plugged in at that moment, so a
 * later board needs a Refresh() before a run sees it. Writes and counters add up over the runs of
 * a test, which is why second runs expect totals.
 */
#include "exchange/exchange_cycle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <thread>
#include <tuple>

#include "exchange/board.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/exchange/exchange_cycle_fixture.h"

namespace volmira::test {
namespace {

// With four outputs at "1" the low four bits are set, 0x0F. The input bytes 255 and 0 are the two
// ends of the scale and show as 5 and 0.
TEST_P(ExchangeCycleTest, SendsZerosThenTheOutputByteTwiceAndShowsBothInputs) {
  auto board = bus_->Plug();
  board->inputReport = Bytes({0, 255, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});
  panel_.outputs = {"1", "1", "1", "1"};
  const auto beforeTheRun = std::chrono::steady_clock::now();
  const RunResult result = Run();
  // The zeros go out before the panel's texts are converted, so the output byte first appears in
  // the second report and is repeated in the third.
  EXPECT_EQ(board->writes, (std::vector<Report>{kZeros, OutputReport(0x0F), OutputReport(0x0F)}));
  EXPECT_EQ(board->reads, 1);
  // The read gives up on its own 50 ms before the run's bound of 200 ms, so
  // that a busy machine's delay in ending it is not taken for a stuck board;
  // it waits for all that is left until then, however long the writes took.
  const auto beforeTheRead =
      std::chrono::ceil<std::chrono::milliseconds>(board->lastReadAt.load() - beforeTheRun);
  EXPECT_LE(board->lastReadTimeoutMs.load(), 150);
  // Elapsed time is rounded up and one more millisecond is allowed, since the timeout is in whole
  // milliseconds. A read begun 3.2 ms into the run counts as 4, so at least 145 is demanded while
  // 146.8 were really left.
  EXPECT_GE(board->lastReadTimeoutMs.load(), 150 - beforeTheRead.count() - 1)
      << beforeTheRead.count() << " ms before the read";
  EXPECT_EQ(result.status, RunStatus::kOk);
  EXPECT_EQ(result.outputs, 0x0F);
  EXPECT_EQ(result.inputs, (std::array<std::uint8_t, 2>{255, 0}));
  EXPECT_TRUE(result.note.empty());
  EXPECT_EQ(panel_.edit5, "5");
  EXPECT_EQ(panel_.edit6, "0");
  // Three repaints step by step, but min(3, 1) = 1 as one job.
  EXPECT_EQ(panel_.repaints, Repaints(3));
  // One connection serves the three writes and the read, and the check-in at the end of the run
  // closes it.
  EXPECT_EQ(board->opens, 1);
  EXPECT_EQ(board->closes, 1);
  EXPECT_FALSE(BoardHeld());
}

// The read's own timeout is what is left of the bound when the read starts,
// less the margin: a read that starts late never waits into the time of the
// next run's report.
TEST_P(ExchangeCycleTest, AReadAfterASlowWriteWaitsOnlyForWhatIsLeftOfTheBound) {
  auto board = bus_->Plug();
  board->slowWrite = 1;
  board->slowWriteMs = 120;
  board->lastReadTimeoutMs = -1;
  Run();
  // The slow write uses 120 ms of the 200 ms bound, and the margin takes 50 more: 200 - 120 - 50 =
  // 30.
  EXPECT_LE(board->lastReadTimeoutMs.load(), 30);
  EXPECT_FALSE(BoardHeld());
}

// An input byte n is shown as n * 5 / 255 with up to 15 significant digits: 128 gives
// 2.50980392156863 and 36 gives 0.705882352941176, here with the panel's comma. Byte 0 also
// differs between the two reports, 7 and then 0, and must not change the texts either.
TEST_P(ExchangeCycleTest, VoltageTextsUseThePanelsSeparatorAndIgnoreBytesThreeToEight) {
  auto board = bus_->Plug();
  panel_.separator = ",";
  board->inputReport = Bytes({7, 128, 36, 1, 2, 3, 4, 5, 6});
  Run();
  EXPECT_EQ(panel_.edit5, "2,50980392156863");
  EXPECT_EQ(panel_.edit6, "0,705882352941176");
  board->inputReport = Bytes({0, 128, 36, 255, 255, 255, 255, 255, 255});
  // Emptied so that the second run has to write the texts again; otherwise those left by the first
  // would satisfy the checks.
  panel_.edit5 = panel_.edit6 = "";
  Run();
  EXPECT_EQ(panel_.edit5, "2,50980392156863");
  EXPECT_EQ(panel_.edit6, "0,705882352941176");
}

TEST_P(ExchangeCycleTest, WithoutABoardNothingIsSentShownOrRepainted) {
  // Shares the board's vendor ID and differs in the product ID alone, so a match on the vendor
  // would wrongly pick it.
  auto other = bus_->Plug(0x0925, 0x1235);
  Run();
  EXPECT_TRUE(other->writes.empty());
  EXPECT_EQ(other->opens, 0);
  EXPECT_EQ(panel_.edit5, "old5");
  EXPECT_EQ(panel_.repaints, 0);
  // The search for a board comes before the outputs are read, so a run without one leaves the
  // panel entirely alone.
  EXPECT_EQ(panel_.outputReads, 0);
}

// Both boards match, and the one plugged in first comes first in the controller's list.
TEST_P(ExchangeCycleTest, TakesTheFirstOfTwoBoards) {
  auto first = bus_->Plug();
  auto second = bus_->Plug();
  Run();
  EXPECT_EQ(first->writes.size(), 3U);
  EXPECT_TRUE(second->writes.empty());
}

TEST_P(ExchangeCycleTest, BoardPluggedInAfterStartIsUsedAfterRefresh) {
  // Makes the controller while the bus is still empty. Without this call the first Run() would
  // make it after the plug and find the board at once.
  Controller();
  auto board = bus_->Plug();
  Run();
  // A run does not look for new devices itself; it works from the list of the last refresh.
  EXPECT_TRUE(board->writes.empty());
  Controller().Refresh();
  Run();
  EXPECT_EQ(board->writes.size(), 3U);
}

// Faults of the board: what it then receives, whether the inputs change, and
// in every case the board is checked in and closed at the end of the run.
struct FaultCase {
  std::string name;
  // Applied after the board is plugged in and before the run starts.
  void (*arrange)(SimulatedBoard&);
  // The reports that arrived; a write that fails leaves no entry.
  std::vector<Report> expectedWrites;
  // When false, the panel must still show its initial "old5" and "old6".
  bool inputsShown;
  RunStatus status;
  // The output byte of the last report that arrived: 0x00 when only the zeros got through, empty
  // when nothing did.
  std::optional<std::uint8_t> outputs;
  // Counted step by step; Repaints() cuts it to 1 for the run as one job. The board that vanishes
  // is the one case that sets another number.
  int repaints = 3;
};

// Takes a fault and a way as one tuple, so that each fault is tried both ways. std::get picks the
// parts by type, which works as long as the two types differ.
class ExchangeCycleFaultTest : public ExchangeCycleBase,
                               public ::testing::WithParamInterface<std::tuple<FaultCase, RunWay>> {
 protected:
  void SetUp() override { way_ = std::get<RunWay>(GetParam()); }
  const FaultCase& Case() const { return std::get<FaultCase>(GetParam()); }
};

// The input bytes 51 and 204 give whole numbers, 51 * 5 / 255 = 1 and 204 * 5 / 255 = 4, so the
// texts to compare stay short.
TEST_P(ExchangeCycleFaultTest, RunGoesOnAndChecksTheBoardIn) {
  auto board = bus_->Plug();
  board->inputReport = Bytes({0, 51, 204, 0, 0, 0, 0, 0, 0});
  Case().arrange(*board);
  const RunResult result = Run();
  EXPECT_EQ(result.status, Case().status);
  EXPECT_EQ(result.outputs, Case().outputs);
  EXPECT_EQ(result.inputs.has_value(), Case().inputsShown);
  // A single failed write does not spoil the run: if the read succeeds, the status is kOk and
  // there is no note.
  EXPECT_EQ(result.note.empty(), Case().status == RunStatus::kOk);
  EXPECT_EQ(board->writes, Case().expectedWrites);
  EXPECT_EQ(panel_.edit5, Case().inputsShown ? "1" : "old5");
  EXPECT_EQ(panel_.edit6, Case().inputsShown ? "4" : "old6");
  EXPECT_FALSE(BoardHeld());
  // Compared with each other and not with 1, because a failed open is not counted: OpenFails ends
  // with 0 and 0.
  EXPECT_EQ(board->opens, board->closes);
  EXPECT_EQ(panel_.repaints, Repaints(Case().repaints));
}

// Nine faults in two ways make 18 tests. Whichever single write fails, the board gets the same two
// reports. If the first fails, the second carries the zeros and the third the output byte; if the
// second or third fails, the other one delivers the output byte.
INSTANTIATE_TEST_SUITE_P(
    Faults, ExchangeCycleFaultTest,
    ::testing::Combine(::testing::Values(FaultCase{"OpenFails",
                                                   [](SimulatedBoard& b) { b.openFails = true; },
                                                   {},
                                                   false,
                                                   RunStatus::kFailed,
                                                   std::nullopt},
                                         FaultCase{"FirstWriteFails",
                                                   [](SimulatedBoard& b) { b.failingWrite = 1; },
                                                   {kZeros, OutputReport(0x0E)},
                                                   true,
                                                   RunStatus::kOk,
                                                   0x0E},
                                         FaultCase{"SecondWriteFails",
                                                   [](SimulatedBoard& b) { b.failingWrite = 2; },
                                                   {kZeros, OutputReport(0x0E)},
                                                   true,
                                                   RunStatus::kOk,
                                                   0x0E},
                                         FaultCase{"ThirdWriteFails",
                                                   [](SimulatedBoard& b) { b.failingWrite = 3; },
                                                   {kZeros, OutputReport(0x0E)},
                                                   true,
                                                   RunStatus::kOk,
                                                   0x0E},
                                         FaultCase{"ReadFails",
                                                   [](SimulatedBoard& b) { b.readFails = true; },
                                                   {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                                                   false,
                                                   RunStatus::kFailed,
                                                   0x0E},
                                         FaultCase{"ReadStallsPastTheBound",
                                                   [](SimulatedBoard& b) { b.readStalls = true; },
                                                   {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                                                   false,
                                                   RunStatus::kNoAnswer,
                                                   0x0E},
                                         // The read gives up on its own, but its thread runs
                                         // again only 20 ms later, as on a loaded machine.
                                         FaultCase{"ReadStallsAndItsThreadRunsLate",
                                                   [](SimulatedBoard& b) {
                                                     b.readStalls = true;
                                                     // The read gives up about 150 ms into the run and
                                                     // ends at about 170, still inside the bound of 200.
                                                     // The run therefore reports a silent board,
                                                     // kNoAnswer, and not kStuck.
                                                     b.stallEndsLateMs = 20;
                                                   },
                                                   {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                                                   false,
                                                   RunStatus::kNoAnswer,
                                                   0x0E},
                                         FaultCase{
                                             "VanishesAfterFirstWrite",
                                             [](SimulatedBoard& b) { b.vanishAfterWrites = 1; },
                                             {kZeros},
                                             false,
                                             RunStatus::kGone,
                                             0x00,
                                             2},
                                         FaultCase{"DeclaresNoInputReport",
                                                   [](SimulatedBoard&
                                                          b) { b.info.inputReportByteLength = 0; },
                                                   {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
                                                   false,
                                                   RunStatus::kFailed,
                                                   0x0E}),
                       ::testing::Values(RunWay::kStepByStep, RunWay::kOneJob)),
    [](const auto& info) {
      // Joins both names, as in "OpenFailsOneJob". GoogleTest needs the result to be unique and
      // made of letters, digits and underscores, so a new fault's name must keep to that.
      return std::get<FaultCase>(info.param).name + WayName(std::get<RunWay>(info.param));
    });

TEST_P(ExchangeCycleTest, OddDeclaredLengthsTransferExactlyThatMany) {
  // The last two arguments are the input and output report lengths: 3 bytes are read and 2 are
  // written, fewer than the buffer's 9.
  auto shortBoard = bus_->Plug(0x0925, 0x1234, 3, 2);
  shortBoard->inputReport = Bytes({0, 255, 51});
  Run();
  EXPECT_EQ(shortBoard->writes,
            (std::vector<Report>{Bytes({0, 0}), Bytes({0, 0x0E}), Bytes({0, 0x0E})}));
  EXPECT_EQ(panel_.edit5, "5");
  EXPECT_EQ(panel_.edit6, "1");

  bus_->Unplug(shortBoard);
  auto longBoard = bus_->Plug(0x0925, 0x1234, 65, 65);
  // The controller dates from the first run, so it has to be told of the swap.
  Controller().Refresh();
  longBoard->inputReport = Report(65, 0);
  longBoard->inputReport[1] = 204;
  Run();
  ASSERT_EQ(longBoard->writes.size(), 3U);
  // The 9 bytes of the buffer come first and zeros fill the other 56.
  Report expected(65, 0);
  expected[1] = 0x0E;
  EXPECT_EQ(longBoard->writes[2], expected);
  EXPECT_EQ(panel_.edit5, "4");
}

// The fault has to be lifted between two writes of one run. The repaint after the first write is
// the place for that, so this case needs the step-by-step way.
TEST_F(StepByStepCycleTest, FirstWriteFailingMakesTheSecondCarryZeros) {
  auto board = bus_->Plug();
  board->openFails = true;
  Controller();
  // The open fails for the first write only; the second opens and sends the
  // untouched buffer, the third carries the output byte.
  struct ReopenPanel : FakePanel {
    std::shared_ptr<SimulatedBoard> board;
    void RepaintNow() override {
      board->openFails = false;
      FakePanel::RepaintNow();
    }
  } panel;
  panel.board = board;
  // Called directly because Run() would pass the fixture's own panel_ and not this one.
  RunExchangeCycle(Controller(), panel);
  EXPECT_EQ(board->writes, (std::vector<Report>{kZeros, OutputReport(0x0E)}));
}

TEST_P(ExchangeCycleTest, ConversionErrorStopsTheRunButChecksTheBoardIn) {
  auto board = bus_->Plug();
  board->inputReport = Bytes({0, 255, 255, 0, 0, 0, 0, 0, 0});
  panel_.outputs = {"1", "a", "1", "1"};
  const RunResult result = Run();
  EXPECT_EQ(result.status, RunStatus::kBadOutput);
  // The text is UTF-8, where C3 A8 is one accented letter. A hex escape runs on over any hex
  // digits after it, so it ends properly here because "r" is not one.
  EXPECT_EQ(result.note, "'a' n'est pas une valeur enti\xC3\xA8re correcte");
  // The zeros had already been sent when the conversion failed, so the board's outputs are known
  // to be 0x00, not unknown.
  EXPECT_EQ(result.outputs, 0x00);
  EXPECT_EQ(board->writes, std::vector<Report>{kZeros});
  EXPECT_EQ(board->reads, 0);
  EXPECT_EQ(panel_.edit5, "old5");
  EXPECT_EQ(panel_.repaints, 0);
  EXPECT_FALSE(BoardHeld());
  EXPECT_EQ(board->closes, 1);

  // Corrected, the very next run works.
  panel_.outputs[1] = "0";
  Run();
  // One report from the stopped run and three from this one.
  ASSERT_EQ(board->writes.size(), 4U);
  // The second text is bit 1, so 1, 0, 1, 1 makes binary 1101, which is 0x0D.
  EXPECT_EQ(board->writes.back(), OutputReport(0x0D));
  EXPECT_EQ(panel_.edit5, "5");
}

// A write whose call never returns must not hold the run: it ends by the
// bound as stuck, checks the board in, and later runs touch nothing until the
// call has returned.
TEST_P(ExchangeCycleTest, AStuckWriteEndsTheRunAndLaterRunsDoNoIoUntilItReturns) {
  auto board = bus_->Plug();
  // The zeros get through and the call hangs in the second write, before an output byte has
  // arrived.
  board->hangingWrite = 2;
  const RunResult stuck = Run();
  EXPECT_EQ(stuck.status, RunStatus::kStuck);
  EXPECT_FALSE(stuck.note.empty());
  EXPECT_EQ(stuck.outputs, 0x00);
  EXPECT_EQ(board->writes, std::vector<Report>{kZeros});
  EXPECT_EQ(board->reads, 0);
  EXPECT_FALSE(BoardHeld());
  EXPECT_EQ(panel_.edit5, "old5");

  // Each of these runs must end as stuck without a new open or write; otherwise hanging calls
  // would pile up on the board.
  for (int run = 0; run < 20; ++run) EXPECT_EQ(Run().status, RunStatus::kStuck);
  EXPECT_EQ(board->writes.size(), 1U);
  EXPECT_EQ(board->opens, 1);
  EXPECT_EQ(board->HangingCalls(), 1);

  // The fault is switched off before the hanging call is let go, so that the writes of the next
  // run do not meet it.
  board->hangingWrite = 0;
  board->Release();
  while (Controller().Device(0).IsStuck()) std::this_thread::yield();
  // The check-in could not close the connection while the call was using it; it is closed by the
  // time the board stops being stuck.
  EXPECT_EQ(board->closes, 1);
  EXPECT_EQ(Run().status, RunStatus::kOk);
  // The zeros of the first run and three reports of the last. The write that hung is not among
  // them.
  EXPECT_EQ(board->writes.size(), 4U);
  EXPECT_EQ(board->opens, 2);
}

// Unlike a read that stalls, which gives up at its own timeout and yields kNoAnswer, this one
// ignores its timeout, so that the run's bound has to end it.
TEST_P(ExchangeCycleTest, AHangingReadIsStuckToo) {
  auto board = bus_->Plug();
  board->readHangs = true;
  EXPECT_EQ(Run().status, RunStatus::kStuck);
  EXPECT_EQ(board->writes.size(), 3U);
  EXPECT_FALSE(BoardHeld());
  board->readHangs = false;
  board->Release();
  while (Controller().Device(0).IsStuck()) std::this_thread::yield();
  EXPECT_EQ(Run().status, RunStatus::kOk);
}

TEST_P(ExchangeCycleTest, TheResultCarriesWhenTheRunStarted) {
  bus_->Plug();
  const auto before = std::chrono::system_clock::now();
  const auto beforeSteady = std::chrono::steady_clock::now();
  const RunResult result = Run();
  // The wall-clock start can be bracketed from both sides. The steady one is carried besides it
  // because the wall clock may be set back or forward during a run.
  EXPECT_GE(result.startedAt, before);
  EXPECT_LE(result.startedAt, std::chrono::system_clock::now());
  EXPECT_GE(result.startedSteady, beforeSteady);
  EXPECT_EQ(Run().status, RunStatus::kOk);
  bus_->Unplug(bus_->Boards().front());
  Controller().Refresh();
  const RunResult none = Run();
  EXPECT_EQ(none.status, RunStatus::kNoBoard);
  // Without a board the outputs are empty, not 0x00, which would claim that zeros had been sent.
  EXPECT_FALSE(none.outputs);
  EXPECT_FALSE(none.inputs);
}

}  // namespace
}  // namespace volmira::test
