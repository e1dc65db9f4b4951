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

// Never blocks longer than the controller's transfer bound (kTransferBound)
// and a few milliseconds, whatever the board does. An output field that is not an integer ends the
// run with kBadOutput and the conversion error's message in `note`; the board has been checked in
// by then, and nothing after the failing refill has run.
RunResult RunExchangeCycle(HidDeviceController& controller, ExchangePanel& panel);

}  // namespace volmira
