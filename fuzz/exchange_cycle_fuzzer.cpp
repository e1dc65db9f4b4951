// Runs of the exchange cycle against simulated boards whose every answer comes
// from the fuzz input: which boards are listed and how long their reports are,
// whether the open, each write and the read succeed, the bytes read, boards
// vanishing mid-run or between runs on reused nodes, calls that hang in the
// kernel, and the texts of the output fields. Every run is judged by the same
// oracle as the soak test's.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"
#include "tests/support/run_oracle.h"

namespace {

using volmira::HidDeviceController;
using volmira::sim::SimulatedBackend;
using volmira::sim::SimulatedBoard;
using volmira::sim::SimulatedBus;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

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
  // A call that hangs in the kernel until the board is released or pulled.
  if (board.HangingCalls() == 0) {
    board.hangingWrite =
        in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegralInRange(1, 3) : 0;
    board.readHangs = in.ConsumeIntegralInRange(0, 15) == 0;
  } else if (in.ConsumeBool()) {
    board.hangingWrite = 0;
    board.readHangs = false;
    board.Release();
  }
}

void RunOnce(FuzzedDataProvider& in, HidDeviceController& controller,
             const std::vector<std::shared_ptr<SimulatedBoard>>& everyBoard) {
  volmira::test::FakePanel panel;
  for (auto& text : panel.outputs) text = FieldText(in);
  panel.separator = in.ConsumeBool() ? "." : in.ConsumeBool() ? "," : "\u066B";
  const auto way = in.ConsumeBool() ? volmira::RunWay::kOneJob : volmira::RunWay::kStepByStep;

  volmira::test::RunOracle oracle;
  oracle.Before(controller, everyBoard, panel);
  const volmira::RunResult result = volmira::RunExchangeCycle(controller, panel, way);
  const std::string broken = oracle.After(controller, panel, result);
  if (!broken.empty()) Fail(broken.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  auto bus = std::make_shared<SimulatedBus>();
  std::vector<std::shared_ptr<SimulatedBoard>> everyBoard;
  const int boards = in.ConsumeIntegralInRange(0, 3);
  everyBoard.reserve(static_cast<std::size_t>(boards));
  for (int i = 0; i < boards; ++i) everyBoard.push_back(PlugBoard(in, *bus));

  // Short, so that runs that meet a hanging call stay cheap, yet far beyond
  // what a call of the simulated board takes even on a machine busier than
  // it has cores: a call that merely ran late would be taken for a hang.
  HidDeviceController controller(std::make_unique<SimulatedBackend>(bus),
                                 std::chrono::milliseconds(100));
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
  // The controller waits for calls still hanging before it goes.
  for (const auto& board : everyBoard) {
    board->hangingWrite = 0;
    board->readHangs = false;
    board->Release();
  }
  return 0;
}
