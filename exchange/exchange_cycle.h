#pragma once

// One complete conversation with the board: check it out, write three output
// reports, read one input report, show the two inputs, check it back in.

#include <string>

#include "exchange/hid_controller.h"
#include "exchange/report.h"
#include "exchange/run_result.h"

namespace volmira {

// What a run needs of the window, so that the cycle knows nothing of widgets.
class ExchangePanel {
 public:
  virtual ~ExchangePanel() = default;
  // The current texts of the four output fields, read afresh on every call.
  virtual OutputStates OutputTexts() const = 0;
  // Shows input 1 first, then input 2.
  virtual void ShowInputs(const std::string& input1, const std::string& input2) = 0;
  // One character, UTF-8.
  virtual std::string DecimalSeparator() const = 0;
  // Paints what is pending on the window's own surface, at once, and nothing else.
  virtual void RepaintNow() = 0;
};

// How the transfers reach the board's I/O thread. Both ways send the same
// reports in the same order and end with the same statuses.
enum class RunWay {
  // Each transfer on its own, the output fields read after each write the
  // board took and the panel repainted between writes: the window's way.
  kStepByStep,
  // The open, the writes, the read and the close as one job, at the cost of
  // one hand-off: the output fields are read once before it, and the panel
  // sees only the inputs and the last repaint. For callers with nothing to
  // show between the writes.
  kOneJob,
};

// Each write and the read wait no longer than the controller's transfer bound
// (kTransferBound) from the run's start, whatever the board does: one still
// under way then leaves the board stuck and ends the run; the open is one of
// them. In one job that is all the caller waits for. Step by step the caller
// also repaints the panel between the writes, which is the caller's time
// counted against the same bound: a transfer the time was up for is not begun,
// and the run ends kNoAnswer, the board having answered nothing in time.
// An output field that is not an integer ends the run with kBadOutput and the
// conversion error's message in `note`; the board has been checked in by
// then, and nothing after the failing refill has run. An exception thrown by
// a call into the board ends the run with kFailed and its text in `note`.
RunResult RunExchangeCycle(HidDeviceController& controller, ExchangePanel& panel,
                           RunWay way = RunWay::kStepByStep);

}  // namespace volmira
