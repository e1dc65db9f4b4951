#include "exchange/exchange_cycle.h"

#include <cstddef>

#include "exchange/board.h"

namespace volmira {

void RunExchangeCycle(HidDeviceController& controller, ExchangePanel& panel) {
  CheckedOutDevice board;
  if (!controller.CheckOutByID(board, kBoardVendorId, kBoardProductId)) return;

  ReportBuffer buffer{};
  ClearReportBuffer(buffer);
  const std::size_t outputLength = board->OutputReportByteLength();

  for (int write = 1; write <= kOutputWritesPerRun; ++write) {
    std::size_t written = 0;
    // The buffer is refilled only after a write the board took, so the first
    // report it receives is all zeros. A conversion error leaves this scope
    // through `board`, which checks the board in on the way out.
    if (board->WriteFile(buffer, outputLength, written)) {
      FillOutputReport(buffer, panel.OutputTexts());
    }
    if (write < kOutputWritesPerRun) panel.RepaintNow();
  }

  ClearReportBuffer(buffer);
  std::size_t read = 0;
  if (board->ReadFile(buffer, board->InputReportByteLength(), read, kReadTimeout)) {
    const char separator = panel.DecimalSeparator();
    panel.ShowInputs(VoltsText(buffer[1], separator), VoltsText(buffer[2], separator));
  }

  controller.CheckIn(board);
  panel.RepaintNow();
}

}  // namespace volmira
