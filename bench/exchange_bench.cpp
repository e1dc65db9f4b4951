// Row 1: what one exchange run costs the host, without any GUI, both ways: the
// window's (each transfer handed to the I/O thread on its own) and the command
// line's (the whole run as one job). Both are set against one bare round trip
// to another thread and back, measured in the same run with the primitive the
// I/O thread uses: that hand-off, not our code, is most of a run's cost.

#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/io_worker.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"

namespace volmira::bench {

namespace {

using sim::SimulatedBackend;
using sim::SimulatedBoard;
using sim::SimulatedBus;

// A full-speed interrupt endpoint moves at most one report per 1 ms frame, and
// a run makes three writes and one read.
constexpr std::chrono::milliseconds kFrame{1};
constexpr int kTransfersPerRun = kOutputWritesPerRun + 1;
constexpr double kTransferFloorSeconds =
    std::chrono::duration<double>(kFrame * kTransfersPerRun).count();
// What a run may cost beyond its hand-offs: our own code, the conversions and
// the simulated board together.
constexpr double kOwnCostSeconds = 10e-6;

// The inputs change from run to run, so the conversions never see the same
// byte twice in a row.
void NextInputs(SimulatedBoard& board, std::uint8_t& raw) {
  board.inputReport[1] = raw;
  board.inputReport[2] = static_cast<std::uint8_t>(255 - raw);
  ++raw;
}

void ExchangeRun(benchmark::State& state, RunWay way) {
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
    allAnswered = RunExchangeCycle(controller, panel, way).status == RunStatus::kOk && allAnswered;
    // The board and the panel log everything; keep the logs from growing.
    board->writes.clear();
    panel.shown.clear();
    panel.events.clear();
  }
  if (!allAnswered) state.SkipWithError("a run did not end with the board's answer");
}
BENCHMARK_CAPTURE(ExchangeRun, StepByStep, RunWay::kStepByStep);
BENCHMARK_CAPTURE(ExchangeRun, OneJob, RunWay::kOneJob);

// One hand-off to a waiting thread and back, with nothing to do there.
void BareRoundTrip(benchmark::State& state) {
  IoWorker worker;
  const auto farOff = std::chrono::steady_clock::now() + std::chrono::hours(1);
  for (auto _ : state) {
    if (worker.Run([] {}, farOff) != IoWorker::Outcome::kFinished) {
      state.SkipWithError("the worker did not finish an empty call");
      break;
    }
  }
}
BENCHMARK(BareRoundTrip);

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

  const auto window = collector.Seconds("ExchangeRun/StepByStep");
  const auto commandLine = collector.Seconds("ExchangeRun/OneJob");
  const auto roundTrip = collector.Seconds("BareRoundTrip");
  const auto simulator = collector.Seconds("SimulatedTransfersOnly");
  if (window.empty() || commandLine.empty() || roundTrip.empty()) {
    std::cerr << "exchange_bench: a run or the round trip gave no figure\n";
    return 1;
  }
  if (!simulator.empty()) {
    std::cerr << "simulated board's own share of a run: " << DurationSpread(SpreadOf(simulator))
              << '\n';
  }
  const Spread trip = SpreadOf(roundTrip);
  const auto floorPercent = [](const Spread& cost) {
    return Percent(cost.median / kTransferFloorSeconds) + " of the " +
           Duration(kTransferFloorSeconds) + " USB floor";
  };
  PrintRow({.id = "1",
            .what = "one bare round trip to another thread and back (reference of 1a, 1b)",
            .ours = DurationSpread(trip),
            .reference = "–",
            .ratio = "–",
            .target = "–",
            .judged = false});
  const auto runRow = [&](const char* id, const char* what, const std::vector<double>& samples,
                          int trips) {
    const Spread cost = SpreadOf(samples);
    const double allowed = trips * trip.median + kOwnCostSeconds;
    PrintRow({.id = id,
              .what = what,
              .ours = DurationSpread(cost) + " (" + floorPercent(cost) + ")",
              .reference = std::to_string(trips) + " × " + Duration(trip.median) + " + " +
                           Duration(kOwnCostSeconds) + " = " + Duration(allowed),
              .ratio = Times(cost.median / allowed),
              .target = "≤ " + std::to_string(trips) + " round trip" + (trips > 1 ? "s" : "") +
                        " + " + Duration(kOwnCostSeconds),
              .met = cost.median <= allowed});
  };
  runRow("1a", "exchange run, the window's way: one hand-off per transfer", window,
         kTransfersPerRun);
  runRow("1b", "exchange run, the command line's way: one job", commandLine, 1);
  return 0;
}
