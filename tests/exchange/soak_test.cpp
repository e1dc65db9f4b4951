// A hundred thousand runs against simulated boards that fail the ways real
// ones do: refusing to open, failing writes and reads, not answering,
// vanishing mid-run, plugged in and pulled out between runs on reused nodes,
// calls that hang in the kernel for thousands of runs, bad texts in the output
// fields. Every run must keep the rules of the shared run oracle; threads and
// connections must not pile up while a board stays stuck; the second half of
// the runs must not grow the heap.

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"
#include "tests/support/run_oracle.h"
#include "tests/support/soak_length.h"

namespace volmira {
namespace {

using sim::SimulatedBackend;
using sim::SimulatedBoard;
using sim::SimulatedBus;

constexpr std::uint32_t kSeed = 20261216;
constexpr int kDefaultRuns = 100'000;
// Short, so that the few runs that meet a hanging call cost little, yet far
// beyond what a transfer of the simulated board takes (microseconds) even on
// a machine busier than it has cores.
constexpr std::chrono::milliseconds kBound{100};
// How long a thread just joined may linger in /proc; one that piles up stays.
constexpr std::chrono::seconds kThreadExitWait{10};

int Runs() {
  return static_cast<int>(volmira::test::SoakLength(kDefaultRuns));
}
// What the allocator may keep for itself between the halves (free lists,
// a vector that grew once); a leak of even a few bytes per run is far more.
constexpr std::size_t kHeapSlackBytes = std::size_t{256} * 1024;

std::size_t ThreadCount() {
  std::size_t threads = 0;
  for ([[maybe_unused]] const auto& entry :
       std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

// ThreadSanitizer starts a thread of its own along with the first one the
// program starts; one started and joined here lets it come before counting.
std::size_t BaseThreadCount() {
  std::thread([] {}).join();
  return ThreadCount();
}

class Soak {
 public:
  Soak() : bus_(std::make_shared<SimulatedBus>()) {
    Plug();
    controller_ =
        std::make_unique<HidDeviceController>(std::make_unique<SimulatedBackend>(bus_), kBound);
  }
  Soak(const Soak&) = delete;
  Soak& operator=(const Soak&) = delete;
  ~Soak() {
    // Calls still hanging would keep the controller's threads from ending.
    for (const auto& board : boards_) {
      board->hangingWrite = 0;
      board->readHangs = false;
      board->Release();
    }
  }

  // One run with fresh faults; returns what went wrong, empty when nothing did.
  std::string Run() {
    ChangeBoards();
    for (const auto& board : boards_) ArrangeFaults(*board);
    test::FakePanel panel;
    for (auto& text : panel.outputs) text = FieldText();

    oracle_.Before(*controller_, boards_, panel);
    // Both ways of running take turns on the same controller, as they never
    // do in one program: each must leave the boards fit for the other. Taking
    // turns draws nothing from the seeded faults, which stay as they were.
    const RunWay way = (runs_++ % 2 == 0) ? RunWay::kStepByStep : RunWay::kOneJob;
    const RunResult result = RunExchangeCycle(*controller_, panel, way);
    std::string broken = oracle_.After(*controller_, panel, result);
    if (!broken.empty()) return broken;

    // One I/O thread at most per listed device and per stranded call; none
    // for every run that met a stuck board.
    // A thread just joined may linger in /proc for a moment; one that piles
    // up stays.
    const std::size_t allowed =
        baseThreads_ + controller_->DeviceCount() + controller_->StrandedCallCount();
    const auto giveUp = std::chrono::steady_clock::now() + kThreadExitWait;
    while (ThreadCount() > allowed) {
      if (std::chrono::steady_clock::now() > giveUp) return "I/O threads pile up";
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (result.status == RunStatus::kStuck) ++stuckRuns_;
    DropVanished();
    return {};
  }

  int StuckRuns() const { return stuckRuns_; }
  int HangEpisodes() const { return hangEpisodes_; }

 private:
  bool Chance(int perMille) { return std::uniform_int_distribution(0, 999)(random_) < perMille; }
  int Between(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }

  void Plug() {
    const bool ours = !Chance(100);
    const auto length = [this] {
      return static_cast<std::uint16_t>(Chance(800) ? 9 : Between(0, 16));
    };
    boards_.push_back(bus_->Plug(ours ? kBoardVendorId : 0x046d, ours ? kBoardProductId : 0xc077,
                                 length(), length()));
  }

  void ChangeBoards() {
    if (Chance(20) && bus_->Boards().size() < 3) Plug();
    if (Chance(20) && !bus_->Boards().empty()) {
      const auto& attached = bus_->Boards();
      bus_->Unplug(
          attached[static_cast<std::size_t>(Between(0, static_cast<int>(attached.size()) - 1))]);
    }
    if (Chance(50)) Refresh();
  }

  void ArrangeFaults(SimulatedBoard& board) {
    // A hanging call stays until released, for up to a few thousand runs.
    if (board.hangingWrite != 0 || board.readHangs) {
      if (Chance(1)) {
        board.hangingWrite = 0;
        board.readHangs = false;
        board.Release();
      }
      return;
    }
    if (Chance(1) && board.HangingCalls() == 0) {
      ++hangEpisodes_;
      if (Chance(500)) {
        board.hangingWrite = Between(1, 3);
      } else {
        board.readHangs = true;
      }
    }
    board.openFails = Chance(30);
    board.failingWrite = Chance(100) ? Between(1, 3) : 0;
    board.readFails = Chance(30);
    board.readStalls = Chance(30);
    board.stallWithoutWaiting = true;
    board.vanishAfterWrites =
        Chance(20) ? static_cast<int>(board.writes.size()) + Between(0, 3) : -1;
    board.inputReport.resize(static_cast<std::size_t>(Between(0, 12)));
    for (auto& byte : board.inputReport) byte = static_cast<std::uint8_t>(Between(0, 255));
  }

  std::string FieldText() {
    if (Chance(20)) return Chance(500) ? "1x" : "";
    static const std::array<const char*, 6> kGood = {"0", "1", " 1", "$F", "-3", "0x7fffffff"};
    return kGood[static_cast<std::size_t>(Between(0, kGood.size() - 1))];
  }

  // A board that vanished is gone from the system; the controller notices at
  // its next refresh, and the kernel hands its node to the next device.
  void DropVanished() {
    std::vector<std::shared_ptr<SimulatedBoard>> vanished;
    for (const auto& board : bus_->Boards()) {
      if (!board->attached) vanished.push_back(board);
    }
    for (const auto& board : vanished) bus_->Unplug(board);
    if (!vanished.empty() && Chance(500)) Refresh();
  }

  void Refresh() {
    controller_->Refresh();
    // Boards neither attached nor listed can play no further part.
    std::erase_if(boards_, [this](const auto& board) {
      if (board->attached || board->HangingCalls() > 0) return false;
      for (std::size_t i = 0; i < controller_->DeviceCount(); ++i) {
        if (controller_->Device(i).Info() == board->info) return false;
      }
      return true;
    });
    if (bus_->Boards().empty()) Plug();
  }

  std::shared_ptr<SimulatedBus> bus_;
  std::unique_ptr<HidDeviceController> controller_;
  // Every board the controller may still list or still has a call in.
  std::vector<std::shared_ptr<SimulatedBoard>> boards_;
  test::RunOracle oracle_;
  std::mt19937 random_{kSeed};
  // The test's own threads and the sanitizer's, if any.
  std::size_t baseThreads_ = BaseThreadCount();
  int stuckRuns_ = 0;
  int hangEpisodes_ = 0;
  long runs_ = 0;
};

TEST(ExchangeSoakTest, RandomFaultsKeepEveryRuleAndNeitherThreadsNorHeapGrow) {
  const int runs = Runs();
  Soak soak;
  std::size_t heapAtHalf = 0;
  for (int run = 0; run < runs; ++run) {
    if (run == runs / 2) heapAtHalf = mallinfo2().uordblks;
    const std::string broken = soak.Run();
    ASSERT_TRUE(broken.empty()) << broken << " (seed " << kSeed << ", run " << run << ")";
  }
  const std::size_t heapAtEnd = mallinfo2().uordblks;
  EXPECT_LE(heapAtEnd, heapAtHalf + kHeapSlackBytes) << "seed " << kSeed;
  // The faults the soak is about did happen, and often: the hangs are counted
  // as the test made them. How many runs then met a stuck board depends on
  // when each hanging call's thread got to start and to end, so it is only
  // shown.
  EXPECT_GE(soak.HangEpisodes(), runs / 2'000) << "of " << runs << " runs";
  RecordProperty("runs_that_met_a_stuck_board", soak.StuckRuns());
}

}  // namespace
}  // namespace volmira
