// Runs that must end, and end truthfully, however the calls below them fail:
// by throwing, by hanging in the open, or by starting late.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/report.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/exchange/exchange_cycle_fixture.h"

namespace volmira::test {
namespace {

// An exception thrown by a call on the I/O thread ends the run as failed with
// its text; the board is checked in and closed, and the next run talks to it.
TEST_P(ExchangeCycleTest, AnExceptionInADeviceCallFailsTheRunWithItsText) {
  const struct {
    const char* name;
    void (*arrange)(SimulatedBoard&, bool);
    std::vector<Report> writes;
    const char* note;
  } cases[] = {
      {"write", [](SimulatedBoard& b, bool on) { b.writeThrows = on; }, {}, "the write threw"},
      {"read",
       [](SimulatedBoard& b, bool on) { b.readThrows = on; },
       {kZeros, OutputReport(0x0E), OutputReport(0x0E)},
       "the read threw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bus_ = std::make_shared<sim::SimulatedBus>();
    controller_.reset();
    panel_ = test::FakePanel{};
    auto board = bus_->Plug();
    c.arrange(*board, true);
    const RunResult failed = Run();
    EXPECT_EQ(failed.status, RunStatus::kFailed);
    EXPECT_EQ(failed.note, c.note);
    EXPECT_FALSE(failed.inputs);
    EXPECT_EQ(board->writes, c.writes);
    EXPECT_EQ(panel_.edit5, "old5");
    EXPECT_FALSE(BoardHeld());
    EXPECT_EQ(board->opens, board->closes);

    c.arrange(*board, false);
    EXPECT_EQ(Run().status, RunStatus::kOk);
  }
}

// The open is a call into the board like the others: one that hangs leaves
// the board stuck and the run ends by its bound, whichever way it runs.
TEST_P(ExchangeCycleTest, AnOpenThatHangsEndsTheRunByItsBound) {
  auto board = bus_->Plug();
  board->openHangs = true;
  // Lets an open on the caller's thread go in the end, so that such a run
  // fails the test rather than hanging it.
  std::atomic<bool> runReturned = false;
  std::jthread watchdog([&board, &runReturned](const std::stop_token& stop) {
    for (int tenths = 0; tenths < 50 && !stop.stop_requested() && !runReturned; ++tenths) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (runReturned) return;
    board->openHangs = false;
    board->Release();
  });
  const RunResult stuck = Run();
  const int hangingWhenItReturned = board->HangingCalls();
  runReturned = true;
  EXPECT_EQ(stuck.status, RunStatus::kStuck);
  EXPECT_FALSE(stuck.note.empty());
  EXPECT_EQ(hangingWhenItReturned, 1);
  EXPECT_FALSE(stuck.outputs);
  EXPECT_TRUE(board->writes.empty());
  EXPECT_FALSE(BoardHeld());
  EXPECT_EQ(Run().status, RunStatus::kStuck);  // the open still hangs: no second call

  board->openHangs = false;
  board->Release();
  while (Controller().Device(0).IsStuck()) std::this_thread::yield();
  EXPECT_EQ(Run().status, RunStatus::kOk);
  EXPECT_EQ(board->OverlappingCalls(), 0);
}

// The I/O thread runs the read 80 ms late, as a busy machine's scheduler may.
// The read's own timeout is what is left of the run then, less the margin, so
// that a silent board is told by the read timing out, not by the run's bound.
TEST_P(ExchangeCycleTest, AReadOnALateThreadWaitsOnlyForWhatIsLeft) {
  auto board = bus_->Plug();
  board->readStalls = true;
  board->stallWithoutWaiting = true;
  board->lastReadTimeoutMs = -1;
  // The read is the fourth call step by step, the only one in one job.
  const int readCall = GetParam() == RunWay::kStepByStep ? 4 : 1;
  std::atomic<int> calls = 0;
  ioThreadStarts_ = [&calls, readCall] {
    if (++calls == readCall) std::this_thread::sleep_for(std::chrono::milliseconds(80));
  };
  const RunResult silent = Run();
  EXPECT_EQ(silent.status, RunStatus::kNoAnswer);
  EXPECT_GE(board->lastReadTimeoutMs.load(), 0);
  EXPECT_LE(board->lastReadTimeoutMs.load(), 70);  // 200 - 50 - 80
}

// The window repaints between the writes on its own time; when that uses up
// the run's bound, what is left is not begun. Nothing is under way in the
// board, so it is not stuck: it has answered nothing in time.
TEST_F(StepByStepCycleTest, TransfersTheTimeWasUpForAreNotBegun) {
  auto board = bus_->Plug();
  struct SlowPanel : test::FakePanel {
    void RepaintNow() override {
      FakePanel::RepaintNow();
      if (repaints == 1) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  } slow;
  const RunResult late = RunExchangeCycle(Controller(), slow, RunWay::kStepByStep);
  EXPECT_EQ(late.status, RunStatus::kNoAnswer);
  EXPECT_FALSE(late.note.empty());
  EXPECT_EQ(late.outputs, 0x00);
  EXPECT_EQ(board->writes, std::vector<Report>{kZeros});
  EXPECT_EQ(board->reads, 0);
  EXPECT_FALSE(Controller().Device(0).IsStuck());
  EXPECT_FALSE(BoardHeld());
  EXPECT_EQ(Run().status, RunStatus::kOk);
}

// A transfer asked for after its deadline is not handed to the I/O thread.
TEST(HidDeviceDeadlineTest, ATransferPastItsDeadlineIsNotBegun) {
  auto bus = std::make_shared<sim::SimulatedBus>();
  auto board = bus->Plug();
  HidDeviceController controller(std::make_unique<sim::SimulatedBackend>(bus));
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  const Deadline passed = std::chrono::steady_clock::now() - std::chrono::milliseconds(1);
  ReportBuffer buffer{};
  std::size_t moved = 0;
  EXPECT_EQ(device->WriteFile(buffer, 9, moved, passed).status, TransferResult::Status::kTimedOut);
  EXPECT_EQ(device->ReadFile(buffer, 9, moved, passed).status, TransferResult::Status::kTimedOut);
  EXPECT_FALSE(device->IsStuck());
  EXPECT_EQ(board->opens, 0);
  EXPECT_TRUE(board->writes.empty());
}

}  // namespace
}  // namespace volmira::test
