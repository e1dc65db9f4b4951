#include "exchange/run_steps.h"

#include "exchange/board.h"

namespace volmira {

namespace {

// A board that is gone or stuck cannot take anything more this run; one that
// merely refused a report may still take the next.
bool EndsTheRun(const TransferResult& transfer) {
  return transfer.status == TransferResult::Status::kGone ||
         transfer.status == TransferResult::Status::kStuck;
}

}  // namespace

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

void TalkToBoard(BoardTransfers& board, StepHooks& hooks, RunResult& result, Deadline deadline) {
  ReportBuffer buffer{};
  ClearReportBuffer(buffer);

  for (int write = 1; write <= kOutputWritesPerRun; ++write) {
    const TransferResult sent = board.Send(buffer, deadline);
    if (sent) {
      result.outputs = buffer[1];
      hooks.BoardTook(buffer[1]);
      // The buffer is refilled only after a write the board took, so the first
      // report it receives is all zeros.
      try {
        FillOutputReport(buffer, hooks.OutputTexts());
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
    if (write < kOutputWritesPerRun) hooks.BetweenWrites();
  }

  ClearReportBuffer(buffer);
  const TransferResult received = board.Receive(buffer, deadline);
  result.status = StatusOf(received);
  result.note = received.text;
  if (received) result.inputs = {buffer[1], buffer[2]};
}

}  // namespace volmira
