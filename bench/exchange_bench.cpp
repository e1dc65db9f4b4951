// Row 1: what one exchange run costs the host, without any GUI, against the
// time the USB transfers of that run take at the very least.

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>

#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "tests/support/fake_panel.h"
#include "tests/support/simulated_backend.h"

namespace volmira::bench {

namespace {

using test::SimulatedBackend;
using test::SimulatedBoard;
using test::SimulatedBus;

// A full-speed interrupt endpoint moves at most one report per 1 ms frame, and
// a run makes three writes and one read.
constexpr std::chrono::milliseconds kFrame{1};
constexpr int kTransfersPerRun = kOutputWritesPerRun + 1;
constexpr double kTransferFloorSeconds =
    std::chrono::duration<double>(kFrame * kTransfersPerRun).count();
constexpr double kTargetFraction = 0.001;

// The inputs change from run to run, so the conversions never see the same
// byte twice in a row.
void NextInputs(SimulatedBoard& board, std::uint8_t& raw) {
  board.inputReport[1] = raw;
  board.inputReport[2] = static_cast<std::uint8_t>(255 - raw);
  ++raw;
}

void ExchangeRun(benchmark::State& state) {
  auto bus = std::make_shared<SimulatedBus>();
  const auto board = bus->Plug();
  HidDeviceController controller(std::make_unique<SimulatedBackend>(bus));
  // Nothing is drawn: the fields hold what a fresh window shows, the inputs
  // land in strings.
  test::FakePanel panel;
  std::uint8_t raw = 0;
  bool allAnswered = true;
  for (auto _ : state) {
    NextInputs(*board, raw);
    allAnswered = RunExchangeCycle(controller, panel).status == RunStatus::kOk && allAnswered;
    // The board and the panel log everything; keep the logs from growing.
    board->writes.clear();
    panel.shown.clear();
    panel.events.clear();
  }
  if (!allAnswered) state.SkipWithError("a run did not end with the board's answer");
}
BENCHMARK(ExchangeRun);

// The simulated board's own share of the figure above: the same transfers made
// straight on the backend, with no controller, conversion or panel.
void SimulatedTransfersOnly(benchmark::State& state) {
  auto bus = std::make_shared<SimulatedBus>();
  const auto board = bus->Plug();
  SimulatedBackend backend(bus);
  ReportBuffer buffer{};
  std::uint8_t raw = 0;
  for (auto _ : state) {
    NextInputs(*board, raw);
    const auto connection = backend.Open(board->info.path);
    for (int write = 0; write < kOutputWritesPerRun; ++write) connection->Write(buffer);
    connection->Read(buffer, static_cast<int>(kTransferBound.count()));
    benchmark::DoNotOptimize(buffer);
    board->writes.clear();
  }
}
BENCHMARK(SimulatedTransfersOnly);

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  SampleCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const auto run = collector.Seconds("ExchangeRun");
  const auto simulator = collector.Seconds("SimulatedTransfersOnly");
  if (run.empty()) {
    std::cerr << "exchange_bench: ExchangeRun gave no figure\n";
    return 1;
  }
  const Spread cost = SpreadOf(run);
  if (!simulator.empty()) {
    std::cerr << "simulated board's own share of a run: " << DurationSpread(SpreadOf(simulator))
              << '\n';
  }
  PrintRow({.id = "1",
            .what = "exchange run, host cost (no GUI, instant simulated board)",
            .ours = DurationSpread(cost),
            .reference = Duration(kTransferFloorSeconds) + " USB floor (" +
                         std::to_string(kTransfersPerRun) + " transfers × 1 ms frame)",
            .ratio = Percent(cost.median / kTransferFloorSeconds),
            .target = "≤ " + Percent(kTargetFraction) + " (" +
                      Duration(kTransferFloorSeconds * kTargetFraction) + ")",
            .met = cost.median <= kTransferFloorSeconds * kTargetFraction});
  return 0;
}
