// A hundred thousand runs against simulated boards that fail at random: boards
// refusing to open, failing writes and reads, stalling, vanishing mid-run,
// plugged in and pulled out between runs, bad texts in the output fields.
// Every run must leave no board checked out and no connection open, and follow
// the report layouts; the second half of the runs must not grow the heap.

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "tests/support/simulated_backend.h"

namespace volmira {
namespace {

using test::SimulatedBackend;
using test::SimulatedBoard;
using test::SimulatedBus;

constexpr std::uint32_t kSeed = 20240611;
constexpr int kRuns = 100'000;
// What the allocator may keep for itself between the halves (free lists,
// a vector that grew once); a leak of even a few bytes per run is far more.
constexpr std::size_t kHeapSlackBytes = std::size_t{256} * 1024;

class RecordingPanel : public ExchangePanel {
 public:
  OutputStates OutputTexts() const override { return texts; }
  void ShowInputs(const std::string& input1, const std::string& input2) override {
    shown.push_back({input1, input2});
  }
  char DecimalSeparator() const override { return '.'; }
  void RepaintNow() override {}

  OutputStates texts;
  std::vector<std::array<std::string, 2>> shown;
};

class Soak {
 public:
  Soak() : bus_(std::make_shared<SimulatedBus>()) {
    Plug();
    controller_ = std::make_unique<HidDeviceController>(std::make_unique<SimulatedBackend>(bus_));
  }

  // One run with fresh faults; returns what went wrong, empty when nothing did.
  std::string Run() {
    ChangeBoards();
    for (auto& [path, board] : known_) ArrangeFaults(*board);

    RecordingPanel panel;
    bool goodTexts = true;
    for (auto& text : panel.texts) {
      text = FieldText();
      goodTexts = goodTexts && text != "1x" && text != "";
    }

    std::optional<std::string> chosen;
    for (std::size_t i = 0; i < controller_->DeviceCount(); ++i) {
      const HidDevice& device = controller_->Device(i);
      if (device.VendorID() == kBoardVendorId && device.ProductID() == kBoardProductId) {
        chosen = device.Path();
        break;
      }
    }

    bool conversionError = false;
    try {
      RunExchangeCycle(*controller_, panel);
    } catch (const ConversionError&) {
      conversionError = true;
    }
    const std::uint8_t outputByte = goodTexts ? BuildOutputByte(panel.texts) : 0;

    for (std::size_t i = 0; i < controller_->DeviceCount(); ++i) {
      if (controller_->Device(i).IsHeld()) return "a board was left checked out";
    }
    for (auto& [path, board] : known_) {
      if (board->opens != board->closes) return "a connection was left open";
      const int reads = board->reads;
      board->reads = 0;
      const std::vector<test::Report> writes = std::exchange(board->writes, {});
      if (!chosen || path != *chosen) {
        if (!writes.empty() || reads != 0) return "a board other than the first was used";
        continue;
      }
      if (writes.size() > static_cast<std::size_t>(kOutputWritesPerRun)) return "too many writes";
      for (std::size_t w = 0; w < writes.size(); ++w) {
        if (writes[w].size() != board->info.outputReportByteLength) return "wrong report length";
        test::Report expected(writes[w].size(), 0);
        if (w > 0) {
          if (!goodTexts) return "a report was written after a conversion error";
          if (expected.size() > 1) expected[1] = outputByte;
        }
        if (writes[w] != expected) return "a report does not follow the layout";
      }
      if (conversionError != (!goodTexts && !writes.empty())) {
        return "conversion error thrown when it should not be, or missing";
      }
      if (panel.shown.size() != static_cast<std::size_t>(reads)) {
        return "inputs shown without a read, or a read not shown";
      }
      if (reads == 1 && (panel.shown[0][0] != VoltsText(ReadByte(*board, 1), '.') ||
                         panel.shown[0][1] != VoltsText(ReadByte(*board, 2), '.'))) {
        return "the voltages shown are not bytes 1 and 2 of the report read";
      }
    }
    if (!chosen && (!panel.shown.empty() || conversionError)) return "a run without a board acted";
    DropVanished();
    return {};
  }

 private:
  static std::uint8_t ReadByte(const SimulatedBoard& board, std::size_t i) {
    return i < board.info.inputReportByteLength && i < board.inputReport.size()
               ? board.inputReport[i]
               : 0;
  }

  bool Chance(int percent) { return std::uniform_int_distribution(0, 99)(random_) < percent; }
  int Between(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }

  void Plug() {
    const bool ours = !Chance(10);
    const auto length = [this] {
      return static_cast<std::uint16_t>(Chance(80) ? 9 : Between(0, 16));
    };
    auto board = bus_->Plug(ours ? kBoardVendorId : 0x046d, ours ? kBoardProductId : 0xc077,
                            length(), length());
    known_[board->info.path] = board;
  }

  void ChangeBoards() {
    if (Chance(2) && bus_->Boards().size() < 3) Plug();
    if (Chance(2) && !bus_->Boards().empty()) {
      const auto& boards = bus_->Boards();
      bus_->Unplug(
          boards[static_cast<std::size_t>(Between(0, static_cast<int>(boards.size()) - 1))]);
    }
    if (Chance(5)) Refresh();
  }

  void ArrangeFaults(SimulatedBoard& board) {
    board.openFails = Chance(3);
    board.failingWrite = Chance(10) ? Between(1, 3) : 0;
    board.readFails = Chance(3);
    board.readStalls = Chance(3);
    board.stallWithoutWaiting = true;
    board.vanishAfterWrites = Chance(2) ? Between(0, 3) : -1;
    board.inputReport.resize(static_cast<std::size_t>(Between(0, 12)));
    for (auto& byte : board.inputReport) byte = static_cast<std::uint8_t>(Between(0, 255));
  }

  std::string FieldText() {
    if (Chance(2)) return Chance(50) ? "1x" : "";
    static const std::array<const char*, 6> kGood = {"0", "1", " 1", "$F", "-3", "0x7fffffff"};
    return kGood[static_cast<std::size_t>(Between(0, kGood.size() - 1))];
  }

  // A board that vanished is gone from the system; the controller notices at
  // its next refresh.
  void DropVanished() {
    std::vector<std::shared_ptr<SimulatedBoard>> vanished;
    for (const auto& board : bus_->Boards()) {
      if (!board->attached) vanished.push_back(board);
    }
    for (const auto& board : vanished) bus_->Unplug(board);
    if (!vanished.empty() && Chance(50)) Refresh();
  }

  void Refresh() {
    controller_->Refresh();
    std::erase_if(known_, [this](const auto& entry) {
      for (std::size_t i = 0; i < controller_->DeviceCount(); ++i) {
        if (controller_->Device(i).Path() == entry.first) return false;
      }
      return true;
    });
    if (bus_->Boards().empty()) Plug();
  }

  std::shared_ptr<SimulatedBus> bus_;
  std::unique_ptr<HidDeviceController> controller_;
  // Every board the controller may still list, by path.
  std::map<std::string, std::shared_ptr<SimulatedBoard>> known_;
  std::mt19937 random_{kSeed};
};

TEST(ExchangeSoakTest, RandomFaultsNeverStrandTheBoardNorGrowTheHeap) {
  Soak soak;
  std::size_t heapAtHalf = 0;
  for (int run = 0; run < kRuns; ++run) {
    if (run == kRuns / 2) heapAtHalf = mallinfo2().uordblks;
    const std::string broken = soak.Run();
    ASSERT_TRUE(broken.empty()) << broken << " (seed " << kSeed << ", run " << run << ")";
  }
  const std::size_t heapAtEnd = mallinfo2().uordblks;
  EXPECT_LE(heapAtEnd, heapAtHalf + kHeapSlackBytes) << "seed " << kSeed;
}

}  // namespace
}  // namespace volmira
