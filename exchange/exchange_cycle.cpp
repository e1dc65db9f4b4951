#include "exchange/exchange_cycle.h"

#include <cstddef>

#include "exchange/board.h"

namespace volmira {

namespace {

RunStatus StatusOf(const TransferResult& transfer) {
  switch (transfer.status) {
    case TransferResult::Status::kDone:
      return RunStatus::kOk;
    case TransferResult::Status::kTimedOut:
      return RunStatus::kNoAnswer;
    case TransferResult::Status::kStuck:
      return RunStatus::kStuck;
    case TransferResult::Status::kGone:
      return RunStatus::kGone;
    case TransferResult::Status::kFailed:
      break;
  }
  return RunStatus::kFailed;
}

// A board that is gone or stuck cannot take anything more this run; one that
// merely refused a report may still take the next.
bool EndsTheRun(const TransferResult& transfer) {
  return transfer.status == TransferResult::Status::kGone ||
         transfer.status == TransferResult::Status::kStuck;
}

// Steps 2 to 11 of a run on a checked-out board; the caller checks it in.
void Exchange(HidDevice& board, ExchangePanel& panel, RunResult& result, Deadline deadline) {
  ReportBuffer buffer{};
  ClearReportBuffer(buffer);
  const std::size_t outputLength = board.OutputReportByteLength();

  for (int write = 1; write <= kOutputWritesPerRun; ++write) {
    std::size_t written = 0;
    const TransferResult sent = board.WriteFile(buffer, outputLength, written, deadline);
    if (sent) {
      result.outputs = buffer[1];
      // The buffer is refilled only after a write the board took, so the first
      // report it receives is all zeros.
      try {
        FillOutputReport(buffer, panel.OutputTexts());
      } catch (const ConversionError& error) {
        result.status = RunStatus::kBadOutput;
        result.note = error.what();
        return;
      }
    } else if (EndsTheRun(sent)) {
      result.status = StatusOf(sent);
      result.note = sent.text;
      return;
    }
    if (write < kOutputWritesPerRun) panel.RepaintNow();
  }

  ClearReportBuffer(buffer);
  std::size_t read = 0;
  const TransferResult received =
      board.ReadFile(buffer, board.InputReportByteLength(), read, deadline);
  result.status = StatusOf(received);
  result.note = received.text;
  if (!received) return;
  result.inputs = {buffer[1], buffer[2]};
  const std::string separator = panel.DecimalSeparator();
  panel.ShowInputs(VoltsText(buffer[1], separator), VoltsText(buffer[2], separator));
}

}  // namespace

RunResult RunExchangeCycle(HidDeviceController& controller, ExchangePanel& panel) {
  RunResult result;
  result.startedAt = std::chrono::system_clock::now();
  result.startedSteady = std::chrono::steady_clock::now();

  CheckedOutDevice board;
  if (!controller.CheckOutByID(board, kBoardVendorId, kBoardProductId)) {
    result.status = RunStatus::kNoBoard;
    return result;
  }
  Exchange(*board, panel, result, result.startedSteady + controller.TransferBound());
  // Nothing after a failing refill runs, not even the repaint; `board`
  // checks the board in on the way out all the same.
  if (result.status == RunStatus::kBadOutput) return result;
  controller.CheckIn(board);
  panel.RepaintNow();
  return result;
}

}  // namespace volmira
