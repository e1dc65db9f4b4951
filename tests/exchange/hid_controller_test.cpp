/*
 * Drives the controller and its checked-out devices directly, without a panel or a run, over a
 * simulated bus that the test and the backend share. The test plugs boards and sets faults on the
 * bus, checks a device out, makes transfers with a deadline and compares the returned status with
 * what the board counted. A device must be listed, at construction or by Refresh(), before it can
 * be checked out, and be checked out before it can transfer. The check-outs are declared after the
 * controller, so they are destroyed first and check in while it still exists.
 */
#include "exchange/hid_controller.h"

#include <gtest/gtest.h>

#include <thread>

#include "exchange/board.h"
#include "exchange/report.h"
#include "exchange/sim/simulated_backend.h"

namespace volmira {
namespace {

// Gives an absolute point in time, not a duration, so it is called anew for each transfer. A
// stored value would leave the second transfer just the rest of the first one's time.
Deadline Soon() {
  return std::chrono::steady_clock::now() + kTransferBound;
}

using sim::Bytes;
using sim::Report;
using sim::SimulatedBackend;
using sim::SimulatedBus;

class HidDeviceControllerTest : public ::testing::Test {
 protected:
  // The list of devices is taken here: a device plugged in before the call is listed, a later one
  // needs Refresh().
  HidDeviceController MakeController() {
    return HidDeviceController(std::make_unique<SimulatedBackend>(bus_));
  }
  // Keeps the controller's order, so a comparison also checks the places of the entries, not just
  // which ones there are.
  std::vector<std::string> ListedPaths(const HidDeviceController& controller) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
      paths.push_back(controller.Device(i).Path());
    }
    return paths;
  }

  // Shared with the backend, so the test can plug and unplug under a living controller.
  std::shared_ptr<SimulatedBus> bus_ = std::make_shared<SimulatedBus>();
};

// The device with IDs 0 and 0 and the mouse take places in the list but match no search for the
// board. Check-out follows list order: a gets the first board, b the second, and c nothing until
// one is free.
TEST_F(HidDeviceControllerTest, HandsOutTheFirstFreeMatchingDeviceWithoutIo) {
  auto mouse = bus_->Plug(0x046d, 0xc077);
  auto first = bus_->Plug();
  auto unreadable = bus_->Plug(0, 0);
  auto second = bus_->Plug();
  auto controller = MakeController();
  ASSERT_EQ(controller.DeviceCount(), 4U);

  CheckedOutDevice a;
  CheckedOutDevice b;
  CheckedOutDevice c;
  ASSERT_TRUE(controller.CheckOutByID(a, kBoardVendorId, kBoardProductId));
  ASSERT_TRUE(controller.CheckOutByID(b, kBoardVendorId, kBoardProductId));
  EXPECT_FALSE(controller.CheckOutByID(c, kBoardVendorId, kBoardProductId));
  // A failed check-out leaves the handle empty, so testing the handle is as good as testing the
  // result.
  EXPECT_FALSE(c);
  EXPECT_EQ(a->Path(), first->info.path);
  EXPECT_EQ(b->Path(), second->info.path);
  // Checking out reserves the entry; the board itself is not opened.
  EXPECT_EQ(first->opens + second->opens, 0);

  controller.CheckIn(a);
  EXPECT_FALSE(a);
  EXPECT_TRUE(controller.CheckOutByID(c, kBoardVendorId, kBoardProductId));
  // The freed board is first in the list again, ahead of the second, which b still holds.
  EXPECT_EQ(c->Path(), first->info.path);
}

TEST_F(HidDeviceControllerTest, OpensOnFirstTransferKeepsTheHandleAndClosesAtCheckIn) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  {
    CheckedOutDevice device;
    ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
    const ReportBuffer buffer{};
    std::size_t written = 0;
    EXPECT_TRUE(device->WriteFile(buffer, 9, written, Soon()));
    // The count covers the whole report, byte 0 included.
    EXPECT_EQ(written, 9U);
    EXPECT_TRUE(device->WriteFile(buffer, 9, written, Soon()));
    EXPECT_EQ(board->opens, 1);
    EXPECT_EQ(board->closes, 0);
  }  // leaving the scope checks the device in
  EXPECT_EQ(board->closes, 1);
  EXPECT_FALSE(controller.Device(0).IsHeld());
  // Checked in, the entry stays in the list, neither held nor open, ready for the next check-out.
  EXPECT_FALSE(controller.Device(0).IsOpen());
}

TEST_F(HidDeviceControllerTest, FailedOpenIsTriedAgainByTheNextTransfer) {
  auto board = bus_->Plug();
  board->openFails = true;
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  const ReportBuffer buffer{};
  // Starts at 7 so that the 0 expected below must come from the failed transfer itself.
  std::size_t written = 7;
  EXPECT_FALSE(device->WriteFile(buffer, 9, written, Soon()));
  EXPECT_EQ(written, 0U);
  board->openFails = false;
  EXPECT_TRUE(device->WriteFile(buffer, 9, written, Soon()));
  // Counts successful opens: the refused attempt is not in it.
  EXPECT_EQ(board->opens, 1);
}

TEST_F(HidDeviceControllerTest, TransfersNeedACheckOut) {
  bus_->Plug();
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  // The plain pointer outlives the check-out. It stays valid because the board is still plugged
  // in, so the controller keeps its entry.
  HidDevice* const raw = device.get();
  controller.CheckIn(device);
  ReportBuffer buffer{};
  std::size_t count = 0;
  // The entry itself refuses transfers while nobody holds it, so a pointer kept too long cannot
  // reach the board.
  EXPECT_FALSE(raw->WriteFile(buffer, 9, count, Soon()));
  EXPECT_FALSE(raw->ReadFile(buffer, 9, count, Soon()));
}

// Declared report lengths other than the 9-byte buffer: the device gets what
// it declared, and the buffer is never overrun.
struct LengthCase {
  // The report length the caller asks to transfer, which may be smaller or larger than the buffer.
  std::size_t count;
  bool succeeds;
  std::size_t writtenBytes;  // bytes the board receives
};

// Each length is tried as a write and as a read.
class TransferLengthTest : public HidDeviceControllerTest,
                           public ::testing::WithParamInterface<LengthCase> {};

// A count of 8 drops the buffer's last byte, while 65 sends its 9 bytes followed by 56 zeros.
TEST_P(TransferLengthTest, WriteSendsTheBufferPaddedOrCutToTheCount) {
  const auto [count, succeeds, writtenBytes] = GetParam();
  auto board = bus_->Plug();
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  const ReportBuffer buffer{0, 1, 2, 3, 4, 5, 6, 7, 8};
  std::size_t written = 0;
  EXPECT_EQ(static_cast<bool>(device->WriteFile(buffer, count, written, Soon())), succeeds);
  EXPECT_EQ(written, succeeds ? count : 0U);
  if (!succeeds) {
    EXPECT_TRUE(board->writes.empty());
    // A count of 0 is refused before the board is opened, not by the board.
    EXPECT_EQ(board->opens, 0);
    return;
  }
  ASSERT_EQ(board->writes.size(), 1U);
  Report expected(writtenBytes, 0);
  for (std::size_t i = 0; i < std::min(writtenBytes, buffer.size()); ++i) expected[i] = buffer[i];
  EXPECT_EQ(board->writes[0], expected);
}

// With a count of 8 the last buffer byte stays 0; with 65 the first 9 bytes are kept and the rest
// dropped. The refused count of 0 leaves the buffer as it was.
TEST_P(TransferLengthTest, ReadKeepsWhatFitsAndNeverOverruns) {
  const auto [count, succeeds, readBytes] = GetParam();
  auto board = bus_->Plug();
  board->inputReport = Report(64, 0xAB);
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  // A sentinel right behind the buffer catches any write past its end.
  struct {
    ReportBuffer buffer{};
    std::uint8_t sentinel = 0x5A;
  } guarded;
  std::size_t read = 0;
  EXPECT_EQ(static_cast<bool>(device->ReadFile(guarded.buffer, count, read, Soon())), succeeds);
  // The number is the length transferred, not what fitted: for 65 it is 65 although the buffer
  // holds 9. It must not be used as a limit for indexing the buffer.
  EXPECT_EQ(read, succeeds ? count : 0U);
  EXPECT_EQ(guarded.sentinel, 0x5A);
  for (std::size_t i = 0; i < guarded.buffer.size(); ++i) {
    EXPECT_EQ(guarded.buffer[i], succeeds && i < readBytes ? 0xAB : 0) << i;
  }
}

// The counts 8, 9 and 10 lie around the buffer's size, 0 and 1 at the lower end, and 65 far beyond
// it.
INSTANTIATE_TEST_SUITE_P(Lengths, TransferLengthTest,
                         ::testing::Values(LengthCase{0, false, 0}, LengthCase{1, true, 1},
                                           LengthCase{8, true, 8}, LengthCase{9, true, 9},
                                           LengthCase{10, true, 10}, LengthCase{65, true, 65}));

// From a, b, c the refresh makes a, c, d. The order matters because check-out takes the first free
// match, so a refresh must not change which board comes first.
TEST_F(HidDeviceControllerTest, RefreshKeepsPlacesDropsVanishedAndAppendsNew) {
  auto a = bus_->Plug();
  auto b = bus_->Plug(0x1111, 0x2222);
  auto c = bus_->Plug();
  auto controller = MakeController();
  bus_->Unplug(b);
  auto d = bus_->Plug();
  controller.Refresh();
  EXPECT_EQ(ListedPaths(controller),
            (std::vector<std::string>{a->info.path, c->info.path, d->info.path}));
}

TEST_F(HidDeviceControllerTest, DeviceUnpluggedWhileHeldIsReleasedAtCheckIn) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  ReportBuffer buffer{};
  std::size_t count = 0;
  ASSERT_TRUE(device->WriteFile(buffer, 9, count, Soon()));

  bus_->Unplug(board);
  controller.Refresh();
  // A held entry outlives its board, because the check-out still points to it. It is marked as
  // gone instead of being removed.
  ASSERT_EQ(controller.DeviceCount(), 1U);
  EXPECT_TRUE(controller.Device(0).IsGone());
  EXPECT_FALSE(device->WriteFile(buffer, 9, count, Soon()));
  EXPECT_FALSE(device->ReadFile(buffer, 9, count, Soon()));

  controller.CheckIn(device);
  // The check-in drops the entry without another refresh, as nothing points to it any more.
  EXPECT_EQ(controller.DeviceCount(), 0U);
  EXPECT_EQ(board->closes, 1);
}

TEST_F(HidDeviceControllerTest, ReplugWhileHeldIsANewEntryAndTheStaleOneNeverOpensIt) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  CheckedOutDevice stale;
  ASSERT_TRUE(controller.CheckOutByID(stale, kBoardVendorId, kBoardProductId));
  bus_->Unplug(board);
  // This refresh sees the board missing and marks the held entry as gone before the next board
  // appears on the same path.
  controller.Refresh();
  // The kernel hands the re-plugged board the same node again.
  auto replugged = bus_->Plug();
  ASSERT_EQ(replugged->info.path, board->info.path);
  controller.Refresh();
  // The held entry of the old board and the new board's own, both with the same path.
  ASSERT_EQ(controller.DeviceCount(), 2U);

  ReportBuffer buffer{};
  std::size_t count = 0;
  EXPECT_FALSE(stale->WriteFile(buffer, 9, count, Soon()));
  // The path now leads to the new board, so a stale entry that opened by path alone would write to
  // the wrong device.
  EXPECT_EQ(replugged->opens, 0);

  CheckedOutDevice fresh;
  ASSERT_TRUE(controller.CheckOutByID(fresh, kBoardVendorId, kBoardProductId));
  // The search passes over the entry that is gone, although it has the right IDs and comes earlier
  // in the list.
  EXPECT_NE(fresh.get(), stale.get());
  EXPECT_TRUE(fresh->WriteFile(buffer, 9, count, Soon()));
  EXPECT_EQ(replugged->writes.size(), 1U);

  controller.CheckIn(stale);
  EXPECT_EQ(controller.DeviceCount(), 1U);
}

TEST_F(HidDeviceControllerTest, MovingACheckOutMovesTheResponsibilityToCheckIn) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  CheckedOutDevice outer;
  {
    CheckedOutDevice inner;
    ASSERT_TRUE(controller.CheckOutByID(inner, kBoardVendorId, kBoardProductId));
    // The move empties inner, so its destructor at the end of this scope has nothing to check in.
    outer = std::move(inner);
  }
  EXPECT_TRUE(controller.Device(0).IsHeld());
  // Assigning over a handle checks in the device it held; otherwise the board would stay held with
  // no one left to free it.
  outer = CheckedOutDevice();
  EXPECT_FALSE(controller.Device(0).IsHeld());
}

// The kernel hands a freed node to the next device, and one refresh may cover
// both the removal and the addition. The entry follows the device, not the node.
TEST_F(HidDeviceControllerTest, AnotherDeviceOnAReusedNodeIsARemovalAndAnAddition) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  bus_->Unplug(board);
  auto keyboard = bus_->Plug(0x046d, 0xc31c);
  ASSERT_EQ(keyboard->info.path, board->info.path);
  // One refresh sees the same path as before with another device behind it. Compared by path
  // alone, the board's entry would survive and hand out the keyboard.
  controller.Refresh();

  ASSERT_EQ(controller.DeviceCount(), 1U);
  EXPECT_EQ(controller.Device(0).VendorID(), 0x046d);
  CheckedOutDevice device;
  EXPECT_FALSE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  EXPECT_EQ(keyboard->opens, 0);
}

TEST_F(HidDeviceControllerTest, TheSameBoardPluggedAgainOnItsNodeIsANewEntry) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  bus_->Unplug(board);
  auto again = bus_->Plug();
  ASSERT_EQ(again->info.path, board->info.path);
  // The path is the same for both plugs; the instance tells them apart.
  ASSERT_NE(again->info.instance, board->info.instance);
  controller.Refresh();

  ASSERT_EQ(controller.DeviceCount(), 1U);
  // Compares the whole description, the instance included, so an entry left over from the first
  // plug would fail here.
  EXPECT_EQ(controller.Device(0).Info(), again->info);
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  const ReportBuffer buffer{};
  std::size_t written = 0;
  EXPECT_TRUE(device->WriteFile(buffer, 9, written, Soon()));
  EXPECT_EQ(again->writes.size(), 1U);
}

// Each way a transfer can end reaches the caller as its own status, with the
// system's words.
struct OutcomeCase {
  const char* name;
  void (*arrange)(sim::SimulatedBoard&);
  // What a write, and then a read on the same check-out, must return once the fault is set.
  TransferResult::Status write;
  TransferResult::Status read;
  bool openFirst = false;  // arranged after a first transfer opened the device
};

class TransferOutcomeTest : public HidDeviceControllerTest,
                            public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(TransferOutcomeTest, TellsWhatHappened) {
  const OutcomeCase& outcome = GetParam();
  auto board = bus_->Plug();
  // Lets a stalling read report its timeout without spending the time, which keeps the cases
  // quick.
  board->stallWithoutWaiting = true;
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  ReportBuffer buffer{};
  std::size_t count = 0;
  // The fault then meets an open connection, so the loss shows in the transfer and not in the
  // open.
  if (outcome.openFirst) {
    ASSERT_TRUE(device->WriteFile(buffer, 9, count, Soon()));
  }
  outcome.arrange(*board);
  const TransferResult written = device->WriteFile(buffer, 9, count, Soon());
  EXPECT_EQ(written.status, outcome.write);
  // A text comes with each status but kDone, so a caller can show it whenever a transfer did not
  // succeed.
  EXPECT_EQ(written.text.empty(), outcome.write == TransferResult::Status::kDone);
  const TransferResult read = device->ReadFile(buffer, 9, count, Soon());
  EXPECT_EQ(read.status, outcome.read);
  EXPECT_EQ(read.text.empty(), outcome.read == TransferResult::Status::kDone);
}

using Status = TransferResult::Status;
// A refused write leaves the connection usable, hence kDone for the read after it, whereas a
// failed open fails both calls because each tries to open. The detached boards are not refreshed
// away first: the transfer itself has to find out that the device is gone.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, TransferOutcomeTest,
    ::testing::Values(
        OutcomeCase{"Done", [](sim::SimulatedBoard&) {}, Status::kDone, Status::kDone},
        OutcomeCase{"CannotOpen", [](sim::SimulatedBoard& b) { b.openFails = true; },
                    Status::kFailed, Status::kFailed},
        OutcomeCase{"WriteRefused", [](sim::SimulatedBoard& b) { b.failingWrite = 1; },
                    Status::kFailed, Status::kDone},
        OutcomeCase{"ReadError", [](sim::SimulatedBoard& b) { b.readFails = true; }, Status::kDone,
                    Status::kFailed},
        OutcomeCase{"NoAnswer", [](sim::SimulatedBoard& b) { b.readStalls = true; }, Status::kDone,
                    Status::kTimedOut},
        // Before the system's notice: the open itself finds the node gone.
        OutcomeCase{"UnpluggedBeforeTheOpen", [](sim::SimulatedBoard& b) { b.Detach(); },
                    Status::kGone, Status::kGone},
        OutcomeCase{"UnpluggedWhileOpen", [](sim::SimulatedBoard& b) { b.Detach(); }, Status::kGone,
                    Status::kGone, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Unplugged and plugged back in before either notice arrived: the next
// device holds the node, not yet opened up to this user by udev. The stale
// entry's device is gone; that the node refuses it says nothing of it.
TEST_F(HidDeviceControllerTest, ANodeTakenByANewDeviceThatRefusesTheOpenIsGoneForTheOldEntry) {
  auto board = bus_->Plug();
  auto controller = MakeController();
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  // No refresh follows, so the controller still lists the old device under the path that the next
  // one takes over.
  bus_->Unplug(board);
  auto next = bus_->Plug();
  ASSERT_EQ(next->info.path, board->info.path);
  next->openFails = true;
  ReportBuffer buffer{};
  std::size_t count = 0;
  const TransferResult written = device->WriteFile(buffer, 9, count, Soon());
  // Status kFailed would blame the old device for a refusal that came from the new one.
  EXPECT_EQ(written.status, Status::kGone) << written.text;
  EXPECT_EQ(next->opens, 0);
}

// A write the board never takes: hidraw's write blocks in the kernel, for
// seconds on USB. The caller gets its answer by the deadline; the board stays
// stuck, without further I/O, until the call returns.
TEST_F(HidDeviceControllerTest, ACallThatDoesNotReturnLeavesTheBoardStuckUntilItDoes) {
  auto board = bus_->Plug();
  board->hangingWrite = 1;
  auto controller = MakeController();
  ReportBuffer buffer{};
  std::size_t count = 0;
  {
    CheckedOutDevice device;
    ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
    EXPECT_EQ(device->WriteFile(buffer, 9, count, Soon()).status, Status::kStuck);
    EXPECT_TRUE(device->IsStuck());
    // The read is turned away at once because the write is still under way; it does not reach the
    // board.
    EXPECT_EQ(device->ReadFile(buffer, 9, count, Soon()).status, Status::kStuck);
  }
  // Checked in and out again while the call still hangs: nothing new happens.
  for (int run = 0; run < 100; ++run) {
    CheckedOutDevice device;
    // A stuck board can still be checked out. The caller thus learns that it is stuck, instead of
    // finding no board.
    ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
    ASSERT_EQ(device->WriteFile(buffer, 9, count, Soon()).status, Status::kStuck);
  }
  EXPECT_EQ(board->opens, 1);
  EXPECT_EQ(board->HangingCalls(), 1);
  // After 101 check-ins the connection is still open, since the hanging call is using it.
  EXPECT_EQ(board->closes, 0);

  board->hangingWrite = 0;
  board->Release();
  while (controller.Device(0).IsStuck()) std::this_thread::yield();
  // The connection went with the call that held it.
  EXPECT_EQ(board->closes, 1);
  CheckedOutDevice device;
  ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
  EXPECT_TRUE(device->WriteFile(buffer, 9, count, Soon()));
  // The first connection was closed when the call returned, so this write had to open a second.
  // The write that hung was not recorded, which leaves one report.
  EXPECT_EQ(board->opens, 2);
  EXPECT_EQ(board->writes.size(), 1U);
}

TEST_F(HidDeviceControllerTest, AStuckBoardUnpluggedIsDroppedOnceItsCallReturns) {
  auto board = bus_->Plug();
  board->hangingWrite = 1;
  auto controller = MakeController();
  {
    CheckedOutDevice device;
    ASSERT_TRUE(controller.CheckOutByID(device, kBoardVendorId, kBoardProductId));
    ReportBuffer buffer{};
    std::size_t count = 0;
    ASSERT_EQ(device->WriteFile(buffer, 9, count, Soon()).status, Status::kStuck);
  }
  // The entry goes at once; its I/O thread waits for the call, without
  // holding up the refresh, and is joined once the call has returned.
  auto replacement = bus_->Plug(0x046d, 0xc31c);
  // Clearing this affects later writes; the one already hanging goes on until Release().
  board->hangingWrite = 0;
  controller.Refresh();
  // Being stuck does not remove an entry: the board is still plugged in, so it stays beside the
  // replacement.
  EXPECT_EQ(controller.DeviceCount(), 2U);
  // The kernel has not ended the call yet when the refresh comes.
  board->callsOutliveUnplug = true;
  bus_->Unplug(board);
  controller.Refresh();
  // Nobody holds the entry, so it goes in this refresh, unlike one that is still checked out.
  ASSERT_EQ(controller.DeviceCount(), 1U);
  EXPECT_EQ(controller.Device(0).Info(), replacement->info);
  // The call has lost its entry but still runs on its thread, so the controller keeps count of it.
  EXPECT_EQ(controller.StrandedCallCount(), 1U);
  board->Release();
  // Closing the call's connection and freeing its thread are one step.
  while (board->closes.load() == 0) std::this_thread::yield();
  // It takes a further refresh to collect the finished thread and bring the count back to 0.
  controller.Refresh();
  EXPECT_EQ(controller.StrandedCallCount(), 0U);
}

}  // namespace
}  // namespace volmira
