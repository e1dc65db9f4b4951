// Runs of the exchange cycle against simulated boards whose every answer comes
// from the fuzz input: which boards are listed and how long their reports are,
// whether the open, each write and the read succeed, the bytes read, boards
// vanishing mid-run or between runs, and the texts of the output fields.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "tests/support/simulated_backend.h"

namespace {

using volmira::ConversionError;
using volmira::HidDeviceController;
using volmira::OutputStates;
using volmira::test::Report;
using volmira::test::SimulatedBackend;
using volmira::test::SimulatedBoard;
using volmira::test::SimulatedBus;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

void Expect(bool holds, const char* what) {
  if (!holds) Fail(what);
}

class RecordingPanel : public volmira::ExchangePanel {
 public:
  OutputStates OutputTexts() const override { return texts; }
  void ShowInputs(const std::string& input1, const std::string& input2) override {
    shown.push_back({input1, input2});
  }
  char DecimalSeparator() const override { return separator; }
  void RepaintNow() override {}

  OutputStates texts;
  char separator = '.';
  std::vector<std::array<std::string, 2>> shown;
};

std::string FieldText(FuzzedDataProvider& in) {
  static const std::array<const char*, 10> kTexts = {"0",  "1",  " 1",         "$F", "0x0",
                                                     "-1", "+2", "2147483647", "",   "1 "};
  if (in.ConsumeBool()) return kTexts[in.ConsumeIntegralInRange<std::size_t>(0, kTexts.size() - 1)];
  return in.ConsumeRandomLengthString(12);
}

std::shared_ptr<SimulatedBoard> PlugBoard(FuzzedDataProvider& in, SimulatedBus& bus) {
  const bool ours = in.ConsumeIntegralInRange(0, 3) != 0;
  const auto vendor = ours ? volmira::kBoardVendorId : in.ConsumeIntegral<std::uint16_t>();
  const auto product = ours ? volmira::kBoardProductId : in.ConsumeIntegral<std::uint16_t>();
  const auto inputLength = in.ConsumeIntegralInRange<std::uint16_t>(0, 70);
  const auto outputLength = in.ConsumeIntegralInRange<std::uint16_t>(0, 70);
  return bus.Plug(vendor, product, inputLength, outputLength);
}

void ArrangeFaults(FuzzedDataProvider& in, SimulatedBoard& board) {
  board.openFails = in.ConsumeIntegralInRange(0, 7) == 0;
  board.failingWrite = in.ConsumeIntegralInRange(0, 4);
  board.failingWrites = in.ConsumeIntegralInRange(0U, 7U);
  board.readFails = in.ConsumeIntegralInRange(0, 7) == 0;
  board.readStalls = in.ConsumeIntegralInRange(0, 7) == 0;
  board.stallWithoutWaiting = true;
  board.vanishAfterWrites =
      in.ConsumeBool() ? -1
                       : static_cast<int>(board.writes.size()) + in.ConsumeIntegralInRange(0, 3);
  board.inputReport = in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange(0, 12));
}

struct Before {
  std::size_t writes = 0;
  int reads = 0;
};

// Byte i of the 9-byte buffer after a read of `length` bytes from `board`.
std::uint8_t ReadByte(const SimulatedBoard& board, std::size_t i) {
  const std::size_t length = board.info.inputReportByteLength;
  return i < length && i < board.inputReport.size() ? board.inputReport[i] : 0;
}

void RunOnce(FuzzedDataProvider& in, HidDeviceController& controller,
             const std::vector<std::shared_ptr<SimulatedBoard>>& everyBoard) {
  RecordingPanel panel;
  for (auto& text : panel.texts) text = FieldText(in);
  panel.separator = in.ConsumeBool() ? '.' : ',';

  // The run must pick the first listed entry of the board; nobody holds one now.
  std::optional<std::string> chosenPath;
  for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
    const auto& device = controller.Device(i);
    Expect(!device.IsHeld(), "a device was held between runs");
    if (device.VendorID() == volmira::kBoardVendorId &&
        device.ProductID() == volmira::kBoardProductId) {
      chosenPath = device.Path();
      break;
    }
  }

  std::vector<Before> before;
  before.reserve(everyBoard.size());
  for (const auto& board : everyBoard) before.push_back({board->writes.size(), board->reads});

  bool conversionError = false;
  try {
    volmira::RunExchangeCycle(controller, panel);
  } catch (const ConversionError&) {
    conversionError = true;
  }

  for (std::size_t i = 0; i < controller.DeviceCount(); ++i) {
    Expect(!controller.Device(i).IsHeld(), "the board was left checked out");
  }

  std::optional<std::uint8_t> outputByte;
  try {
    outputByte = volmira::BuildOutputByte(panel.texts);
  } catch (const ConversionError&) {
  }

  for (std::size_t b = 0; b < everyBoard.size(); ++b) {
    const SimulatedBoard& board = *everyBoard[b];
    Expect(board.opens == board.closes, "a connection was left open");
    const bool chosen = chosenPath && board.info.path == *chosenPath;
    const std::size_t newWrites = board.writes.size() - before[b].writes;
    const int newReads = board.reads - before[b].reads;
    if (!chosen) {
      Expect(newWrites == 0 && newReads == 0, "a board other than the first was used");
      continue;
    }

    Expect(newWrites <= static_cast<std::size_t>(volmira::kOutputWritesPerRun), "too many writes");
    for (std::size_t w = before[b].writes; w < board.writes.size(); ++w) {
      const Report& report = board.writes[w];
      Expect(report.size() == board.info.outputReportByteLength,
             "a report differs from the declared output length");
      // The first report of a run is all zeros, the later ones carry the
      // output byte in byte 1 and zeros everywhere else.
      const bool first = w == before[b].writes;
      Expect(first || outputByte.has_value(), "a report was written after a conversion error");
      for (std::size_t i = 0; i < report.size(); ++i) {
        const std::uint8_t expected = (!first && i == 1) ? *outputByte : 0;
        Expect(report[i] == expected, "a report does not follow the layout");
      }
    }

    Expect(conversionError == (newWrites > 0 && !outputByte),
           "conversion error thrown when it should not be, or missing");
    if (conversionError) {
      Expect(newWrites == 1 && newReads == 0 && panel.shown.empty(),
             "the run went on after a conversion error");
      continue;
    }
    Expect(newReads <= 1, "more than one read");
    Expect(panel.shown.size() == static_cast<std::size_t>(newReads),
           "inputs shown without a read, or a read not shown");
    if (newReads == 1) {
      Expect(panel.shown[0][0] == volmira::VoltsText(ReadByte(board, 1), panel.separator) &&
                 panel.shown[0][1] == volmira::VoltsText(ReadByte(board, 2), panel.separator),
             "the voltages shown are not bytes 1 and 2 of the report read");
    }
  }
  if (!chosenPath) Expect(panel.shown.empty() && !conversionError, "a run without a board acted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto bus = std::make_shared<SimulatedBus>();
  std::vector<std::shared_ptr<SimulatedBoard>> everyBoard;
  const int boards = in.ConsumeIntegralInRange(0, 3);
  everyBoard.reserve(static_cast<std::size_t>(boards));
  for (int i = 0; i < boards; ++i) everyBoard.push_back(PlugBoard(in, *bus));

  HidDeviceController controller(std::make_unique<SimulatedBackend>(bus));
  const int runs = in.ConsumeIntegralInRange(1, 6);
  for (int run = 0; run < runs; ++run) {
    for (const auto& board : everyBoard) ArrangeFaults(in, *board);
    // Between runs the system may report boards plugged in or pulled out.
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 1:
        everyBoard.push_back(PlugBoard(in, *bus));
        break;
      case 2:
        if (!everyBoard.empty()) {
          bus->Unplug(everyBoard[in.ConsumeIntegralInRange<std::size_t>(0, everyBoard.size() - 1)]);
        }
        break;
      default:
        break;
    }
    if (in.ConsumeBool()) controller.Refresh();
    RunOnce(in, controller, everyBoard);
  }
  return 0;
}
