#pragma once

// The conversation with a checked-out board, written once for both ways of
// running it: the all-zero report, then the output byte twice, then one input
// report. Whoever runs it says what happens between the writes.

#include <cstdint>

#include "exchange/board_transfers.h"
#include "exchange/report.h"
#include "exchange/run_result.h"

namespace volmira {

class StepHooks {
 public:
  virtual ~StepHooks() = default;
  // The output fields' texts now; the next report is built from them.
  virtual OutputStates OutputTexts() = 0;
  // Between two writes: the window repaints what they changed.
  virtual void BetweenWrites() {}
  // The board took a report whose output byte is `outputs`.
  virtual void BoardTook(std::uint8_t /*outputs*/) {}
};

// Fills status, outputs, inputs and note. An output field that is not an
// integer ends the steps with kBadOutput at once, nothing more sent.
void TalkToBoard(BoardTransfers& board, StepHooks& hooks, RunResult& result, Deadline deadline);

RunStatus StatusOf(const TransferResult& transfer);

}  // namespace volmira
