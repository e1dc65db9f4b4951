/*
 * Serves the HidBackend interface from memory. Plug gives the test and the bus the same board,
 * Enumerate reports its info, and Open finds it again by path and wraps it in a connection. Faults
 * and counters live in the board rather than the connection, so a test can set the next failure
 * through its own pointer and still read what happened after the connection is gone.
 */
#include "tests/support/simulated_backend.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace volmira::test {

namespace {

class SimulatedConnection : public HidConnection {
 public:
  explicit SimulatedConnection(std::shared_ptr<SimulatedBoard> board) : board_(std::move(board)) {
    ++board_->opens;
  }
  SimulatedConnection(const SimulatedConnection&) = delete;
  SimulatedConnection& operator=(const SimulatedConnection&) = delete;
  ~SimulatedConnection() override { ++board_->closes; }

  bool Write(std::span<const std::uint8_t> report) override {
    if (!board_->attached) return false;
    // Counted before the fault checks, so a failed write uses up its number: with failingWrite at
    // 1, a retry on the same connection is write 2 and can go through.
    ++writesSinceOpen_;
    if (writesSinceOpen_ == board_->failingWrite) return false;
    // The bound keeps the shift below 32, the width of the mask. With failingWrites at 5 (bits 0
    // and 2), writes 1 and 3 fail and write 2 passes.
    if (writesSinceOpen_ <= 32 && ((board_->failingWrites >> (writesSinceOpen_ - 1)) & 1U) != 0) {
      return false;
    }
    board_->writes.emplace_back(report.begin(), report.end());
    // Counts successful writes over the board's whole life, across opens, unlike the two faults
    // above. The write that reaches the number still succeeds; the next call finds the board gone.
    if (static_cast<int>(board_->writes.size()) == board_->vanishAfterWrites) {
      board_->attached = false;
    }
    return true;
  }

  bool Read(std::span<std::uint8_t> report, int timeoutMs) override {
    board_->lastReadTimeoutMs = timeoutMs;
    if (!board_->attached || board_->readFails) return false;
    if (board_->readStalls) {
      // A real stalled board keeps the caller waiting for the whole bound.
      if (!board_->stallWithoutWaiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
      }
      return false;
    }
    ++board_->reads;
    // Clearing first gives a short answer its zero padding: 3 bytes read into a buffer of 9 leave
    // bytes 3 to 8 at 0. A longer answer is cut to the buffer.
    std::fill(report.begin(), report.end(), 0);
    std::copy_n(board_->inputReport.begin(), std::min(report.size(), board_->inputReport.size()),
                report.begin());
    return true;
  }

 private:
  std::shared_ptr<SimulatedBoard> board_;
  int writesSinceOpen_ = 0;
};

}  // namespace

std::shared_ptr<SimulatedBoard> SimulatedBus::Plug(std::uint16_t vendorId, std::uint16_t productId,
                                                   std::uint16_t inputLength,
                                                   std::uint16_t outputLength) {
  auto board = std::make_shared<SimulatedBoard>();
  board->info = HidDeviceInfo{"/dev/hidraw" + std::to_string(nextNode_++), vendorId, productId,
                              inputLength, outputLength};
  boards_.push_back(board);
  return board;
}

void SimulatedBus::Unplug(const std::shared_ptr<SimulatedBoard>& board) {
  // Connections already open share the board, so clearing the flag is what makes their next Write
  // or Read fail; erasing it just takes it off the bus.
  board->attached = false;
  std::erase(boards_, board);
}

std::vector<HidDeviceInfo> SimulatedBackend::Enumerate() {
  std::vector<HidDeviceInfo> infos;
  for (const auto& board : bus_->Boards()) {
    // A board that vanished through vanishAfterWrites is still in the bus's list, so the flag has
    // to be checked here and in Open.
    if (board->attached) infos.push_back(board->info);
  }
  return infos;
}

std::unique_ptr<HidConnection> SimulatedBackend::Open(const std::string& path) {
  const auto& boards = bus_->Boards();
  const auto found = std::find_if(boards.begin(), boards.end(), [&path](const auto& board) {
    return board->attached && board->info.path == path;
  });
  if (found == boards.end() || (*found)->openFails) return nullptr;
  return std::make_unique<SimulatedConnection>(*found);
}

Report Bytes(std::initializer_list<int> bytes) {
  Report report;
  for (const int byte : bytes) report.push_back(static_cast<std::uint8_t>(byte));
  return report;
}

}  // namespace volmira::test
