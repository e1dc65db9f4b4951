/*
 * Carries out the calls of the simulated HID stack on in-memory boards. SimulatedBackend lists and
 * opens from a copy of the bus's boards, and an open hands out a SimulatedConnection that shares
 * ownership of its board. Writes and reads go through the connection, which checks the board's
 * fault fields in a fixed order before it records or answers anything. A call set to hang waits on
 * the board's condition variable until Release or Detach wakes it.
 */
#include "exchange/sim/simulated_backend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace volmira::sim {

namespace {

TransferResult Gone() {
  return {TransferResult::Status::kGone, "No such device"};
}

// Marks the span of one call into a board.
class InCall {
 public:
  // Counted by a guard object because Write and Read leave at many points, some by throwing, and
  // the count must drop on each of them.
  explicit InCall(SimulatedBoard& board) : board_(board) { board_.CallBegins(); }
  InCall(const InCall&) = delete;
  InCall& operator=(const InCall&) = delete;
  ~InCall() { board_.CallEnds(); }

 private:
  SimulatedBoard& board_;
};

class SimulatedConnection : public HidConnection {
 public:
  explicit SimulatedConnection(std::shared_ptr<SimulatedBoard> board) : board_(std::move(board)) {
    board_->OpenBegins();
    ++board_->opens;
  }
  SimulatedConnection(const SimulatedConnection&) = delete;
  SimulatedConnection& operator=(const SimulatedConnection&) = delete;
  ~SimulatedConnection() override { ++board_->closes; }

  TransferResult Write(std::span<const std::uint8_t> report) override {
    const InCall inCall(*board_);
    if (!board_->attached) return Gone();
    // Counted before the faults are looked at, so a failed write uses up a number too: if write 1
    // fails, the next is write 2.
    ++writesSinceOpen_;
    if (board_->writeThrows) throw std::runtime_error("the write threw");
    if (writesSinceOpen_ == board_->hangingWrite) return board_->Hang();
    if (writesSinceOpen_ == board_->slowWrite) {
      std::this_thread::sleep_for(std::chrono::milliseconds(board_->slowWriteMs));
    }
    // Bit 0 stands for write 1, so failingWrites = 5 fails writes 1 and 3. The bound of 32 keeps
    // the shift within the width of the mask.
    if (writesSinceOpen_ == board_->failingWrite ||
        (writesSinceOpen_ <= 32 && ((board_->failingWrites >> (writesSinceOpen_ - 1)) & 1U) != 0)) {
      return {TransferResult::Status::kFailed, "Broken pipe"};
    }
    board_->writes.emplace_back(report.begin(), report.end());
    // Compares with the writes recorded over all opens, not just this one. The write that reaches
    // the number still succeeds; the next call finds the board gone.
    if (static_cast<int>(board_->writes.size()) == board_->vanishAfterWrites) {
      board_->Detach();
    }
    return TransferResult::Done();
  }

  std::string Instance() const override { return board_->info.instance; }

  TransferResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    const InCall inCall(*board_);
    // Noted before any fault is tried, so that a read that fails or hangs leaves its timeout and
    // time as well.
    board_->lastReadTimeoutMs = timeoutMs;
    board_->lastReadAt = std::chrono::steady_clock::now();
    if (!board_->attached) return Gone();
    if (board_->readHangs) return board_->Hang();
    if (board_->readThrows) throw std::runtime_error("the read threw");
    if (board_->readFails) return {TransferResult::Status::kFailed, "Input/output error"};
    if (board_->readStalls) {
      // A real stalled board keeps the caller waiting for the whole timeout.
      if (!board_->stallWithoutWaiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs + board_->stallEndsLateMs));
      }
      return {TransferResult::Status::kTimedOut, "no input report arrived in time"};
    }
    ++board_->reads;
    // Zeros first, then as much as fits: a 4-byte inputReport read into 9 bytes leaves 5 zeros,
    // and a longer one is cut off.
    std::fill(report.begin(), report.end(), 0);
    std::copy_n(board_->inputReport.begin(), std::min(report.size(), board_->inputReport.size()),
                report.begin());
    return TransferResult::Done();
  }

 private:
  // Keeps the board alive after the bus has dropped it, while this connection is still open.
  std::shared_ptr<SimulatedBoard> board_;
  int writesSinceOpen_ = 0;
};

}  // namespace

TransferResult SimulatedBoard::Hang() {
  std::unique_lock lock(mutex_);
  ++hanging_;
  changed_.wait(lock, [this] { return released_ || (!attached && !callsOutliveUnplug); });
  --hanging_;
  // Uses up the release, so that a call hanging later waits for a new one.
  released_ = false;
  // Looked at first, so a board both released and unplugged answers gone rather than timed out.
  if (!attached) return Gone();
  return {TransferResult::Status::kFailed, "Connection timed out"};
}

void SimulatedBoard::CallBegins() {
  // The old value tells whether another call was inside: of two that meet, the first sees 0 and
  // the second 1, which counts one overlap.
  if (inCall_++ > 0) ++overlapping_;
}

void SimulatedBoard::OpenBegins() {
  if (inCall_.load() > 0) ++overlapping_;
}

void SimulatedBoard::Release() {
  {
    const std::scoped_lock lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void SimulatedBoard::Detach() {
  {
    // Changed under the mutex although it is atomic: otherwise a call in Hang could test it, miss
    // the notification and then sleep on.
    const std::scoped_lock lock(mutex_);
    attached = false;
  }
  changed_.notify_all();
}

std::shared_ptr<SimulatedBoard> SimulatedBus::Plug(std::uint16_t vendorId, std::uint16_t productId,
                                                   std::uint16_t inputLength,
                                                   std::uint16_t outputLength) {
  const std::scoped_lock lock(mutex_);
  // The kernel gives a new device the lowest node number nobody uses.
  int node = 0;
  // Detached boards do not hold their node, even while still in the list. With boards attached at
  // 0 and 2, the next gets 1.
  while (std::any_of(boards_.begin(), boards_.end(), [node](const auto& board) {
    return board->attached && board->info.path == "/dev/hidraw" + std::to_string(node);
  })) {
    ++node;
  }
  std::array<char, 32> instance{};
  // The plug count makes the name differ on a replug at the same node: 0003:0925:1234.0001, then
  // .0002. The mask keeps it to four hex digits.
  std::snprintf(instance.data(), instance.size(), "0003:%04X:%04X.%04X", vendorId, productId,
                ++plugs_ & 0xFFFFU);
  auto board = std::make_shared<SimulatedBoard>();
  board->info = HidDeviceInfo{"/dev/hidraw" + std::to_string(node),
                              vendorId,
                              productId,
                              inputLength,
                              outputLength,
                              instance.data()};
  boards_.push_back(board);
  return board;
}

void SimulatedBus::Unplug(const std::shared_ptr<SimulatedBoard>& board) {
  board->Detach();
  const std::scoped_lock lock(mutex_);
  std::erase(boards_, board);
}

std::vector<std::shared_ptr<SimulatedBoard>> SimulatedBus::Boards() const {
  const std::scoped_lock lock(mutex_);
  return boards_;
}

std::vector<HidDeviceInfo> SimulatedBackend::Enumerate() {
  std::vector<HidDeviceInfo> infos;
  for (const auto& board : bus_->Boards()) {
    // A board that vanished after a write is detached but stays in the bus's list, so being listed
    // there is not enough.
    if (board->attached) infos.push_back(board->info);
  }
  return infos;
}

std::string SimulatedBackend::InstanceAt(const std::string& path) {
  for (const auto& board : bus_->Boards()) {
    if (board->attached && board->info.path == path) return board->info.instance;
  }
  return {};
}

std::unique_ptr<HidConnection> SimulatedBackend::Open(const std::string& path) {
  const auto boards = bus_->Boards();
  const auto found = std::find_if(boards.begin(), boards.end(), [&path](const auto& board) {
    return board->attached && board->info.path == path;
  });
  // The kernel's answers: no node at the path, or a node this user may not open.
  if (found == boards.end()) {
    errno = ENOENT;
    return nullptr;
  }
  // Held by its own pointer: a test may plug more boards while the open hangs.
  std::shared_ptr<SimulatedBoard> board = *found;
  // Hang ends as failed or gone, so an open that hung does not go on to a connection.
  if (board->openHangs && !board->Hang()) {
    errno = board->attached ? ETIMEDOUT : ENODEV;
    return nullptr;
  }
  if (board->openFails) {
    errno = EACCES;
    return nullptr;
  }
  return std::make_unique<SimulatedConnection>(board);
}

Report Bytes(std::initializer_list<int> bytes) {
  Report report;
  for (const int byte : bytes) report.push_back(static_cast<std::uint8_t>(byte));
  return report;
}

}  // namespace volmira::sim
