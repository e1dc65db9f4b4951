#include "tests/support/run_oracle.h"

#include <chrono>
#include <thread>

#include "exchange/board.h"
#include "tests/support/expected_values.h"

namespace volmira::test {

namespace {

// Byte i of the 9-byte buffer after a read of the declared length.
std::uint8_t ReadByte(const sim::SimulatedBoard& board, std::size_t i) {
  return i < board.info.inputReportByteLength && i < board.inputReport.size() ? board.inputReport[i]
                                                                              : 0;
}

}  // namespace

void RunOracle::Before(const HidDeviceController& controller,
                       const std::vector<std::shared_ptr<sim::SimulatedBoard>>& boards,
                       const FakePanel& panel) {
  seen_.clear();
  for (const auto& board : boards) {
    seen_.push_back({board, board->writes.size(), board->reads, board->opens.load(),
                     board->OverlappingCalls()});
  }
  chosenInstance_.reset();
  for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
    const HidDevice& device = controller.Device(i);
    if (!device.IsHeld() && device.VendorID() == kBoardVendorId &&
        device.ProductID() == kBoardProductId) {
      chosenInstance_ = device.Info().instance;
      break;
    }
  }
  shownBefore_ = panel.shown.size();
}

std::string RunOracle::After(const HidDeviceController& controller, const FakePanel& panel,
                             const RunResult& result) const {
  // A call that merely ran late (a busy machine) goes on after the run gave
  // up on it; what the boards saw is read once it is done. So is one the run
  // gave up on before its I/O thread even began it: its entry is busy while
  // the board sees no call yet, and the next run must not set the board's
  // faults while the call may still read them.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (const Seen& seen : seen_) {
    const auto waitingToRun = [&] {
      for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
        const HidDevice& device = controller.Device(i);
        if (device.Info().instance == seen.board->info.instance && device.IsStuck() &&
            seen.board->HangingCalls() == 0) {
          return true;
        }
      }
      return false;
    };
    while (seen.board->CallsRunning() > 0 || waitingToRun()) {
      if (std::chrono::steady_clock::now() > giveUp) return "a call neither ends nor hangs";
      std::this_thread::yield();
    }
  }
  for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
    if (controller.Device(i).IsHeld()) return "a board was left checked out";
  }
  if (!chosenInstance_) {
    if (result.status != RunStatus::kNoBoard) return "a run without a board did not say so";
    if (panel.shown.size() != shownBefore_) return "a run without a board showed inputs";
  }
  const std::optional<std::uint8_t> outputByte = ExpectedOutputByte(panel.outputs);
  const std::size_t shown = panel.shown.size() - shownBefore_;

  for (const Seen& seen : seen_) {
    const sim::SimulatedBoard& board = *seen.board;
    // Asked first: once an entry's I/O thread is free, the connection of its
    // last call is closed and that is visible here.
    bool inFlight = controller.StrandedCallCount() > 0;
    for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
      const HidDevice& device = controller.Device(i);
      if (device.Info().instance == board.info.instance && device.IsStuck()) inFlight = true;
    }
    const int open = board.opens - board.closes;
    if (open > 1 || (open == 1 && !inFlight)) return "a connection was left open";
    if (board.HangingCalls() > 1) return "more than one call hangs in one board";
    const std::size_t writes = board.writes.size() - seen.writes;
    const int reads = board.reads - seen.reads;
    const bool chosen = chosenInstance_ && board.info.instance == *chosenInstance_;
    if (!chosen) {
      if (writes != 0 || reads != 0) return "a board other than the first free one was used";
      continue;
    }
    // A stuck board is left alone until its call returns. The board itself
    // tells: whether the board still counted as stuck when this run began is
    // a question of when the I/O thread got to finish, not of the run.
    if (board.OverlappingCalls() != seen.overlapping) return "a stuck board was used again";
    if (writes > static_cast<std::size_t>(kOutputWritesPerRun)) return "too many writes";
    for (std::size_t w = seen.writes; w < board.writes.size(); ++w) {
      const sim::Report& report = board.writes[w];
      if (report.size() != board.info.outputReportByteLength) return "wrong report length";
      // The first report a run gets through is all zeros, the later ones
      // carry the output byte in byte 1.
      const bool first = w == seen.writes;
      if (!first && !outputByte) return "a report was written after a conversion error";
      sim::Report expected(report.size(), 0);
      if (!first && expected.size() > 1) expected[1] = *outputByte;
      if (report != expected) return "a report does not follow the layout";
    }
    if (writes == 0 && result.outputs) return "an output byte reported that the board never took";
    // A run that found the board stuck gave up on its last call, which may
    // still have gone through after the deadline: the board then took one
    // report, or gave one, more than the run could know of.
    const bool gaveUp = result.status == RunStatus::kStuck;
    if (!gaveUp && writes > 0 && board.writes.back().size() > 1 &&
        result.outputs != board.writes.back()[1]) {
      return "the result's output byte is not the last one the board took";
    }
    if (!gaveUp && (result.status == RunStatus::kBadOutput) != (writes > 0 && !outputByte)) {
      return "a conversion error reported when due not, or missing";
    }
    if (result.status == RunStatus::kBadOutput && (writes != 1 || reads != 0 || shown != 0)) {
      return "the run went on after a conversion error";
    }
    if (reads > 1) return "more than one read";
    if ((result.status == RunStatus::kOk) != (reads == 1) && !(gaveUp && reads == 1)) {
      return "ok without a read, or a read lost";
    }
    if (shown != static_cast<std::size_t>(gaveUp ? 0 : reads)) {
      return "inputs shown without a read, or not shown";
    }
    if (reads == 1 && !gaveUp) {
      const std::array<std::uint8_t, 2> raw{ReadByte(board, 1), ReadByte(board, 2)};
      if (result.inputs != raw) return "the result's inputs are not bytes 1 and 2";
      const auto& texts = panel.shown.back();
      if (texts[0] != ExactVoltsText(raw[0], panel.separator) ||
          texts[1] != ExactVoltsText(raw[1], panel.separator)) {
        return "the voltages shown are not bytes 1 and 2 of the report read";
      }
    }
  }
  return {};
}

}  // namespace volmira::test
