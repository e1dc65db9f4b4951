// Row 9: recording from the command line at a 10 ms interval against an
// instantly answering simulated board, on the real clock, its runs made the
// command line's way: 9a what each row costs the host (CPU time of the whole
// process, file and sync thread included), set against the CPU time of a
// bare round trip to another thread measured first; 9b how late runs start
// against their slots (the 99.9th percentile judged, the worst shown), and
// whether any slot lost its run.
// Row 11c: the same recording with --setup (the docs' example) against
// without, in short phases taken in turns: the CPU time per row of each,
// judged on the median of each round's ratio of the two. The two phases of a
// round follow each other, so the load others put on a shared machine, which
// comes and goes over seconds, weighs on both alike.
//
// Usage: record_bench [SECONDS] (60 unless told; row 11c takes as long again)

#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/record_measures.h"
#include "bench/simulated_runs.h"
#include "cli/linux/system_record_clock.h"
#include "cli/record_loop.h"
#include "cli/setup_choice.h"
#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/io_worker.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"

namespace volmira::bench {

namespace {

using namespace std::chrono_literals;

constexpr auto kInterval = 10ms;
// Four transfers of a run, one per 1 ms frame of a full-speed endpoint.
constexpr double kUsbFloorSeconds = 0.004;
constexpr double kCostTarget = 0.01;
// Where the wake-ups alone of a slot cost more than 1 % of the USB floor (a
// virtual machine's do: each one leaves the guest), the row is held to this
// much of the bare loop instead, which leaves our own code about what 1 % of
// the floor would.
constexpr double kCostTargetRatio = 1.5;
constexpr double kLatenessTargetSeconds = 0.002;
constexpr double kLatenessQuantile = 0.999;
// The bare loop of the reference runs for this share of the recording.
constexpr double kReferenceShare = 0.2;
// Rows per CPU-time sample.
constexpr std::int64_t kRowsPerSample = 100;
constexpr double kSetupTargetRatio = 1.05;
// 11c's phases: long enough that a phase's first and last rows, left out,
// are a small part of it; short enough that a change in the machine's load
// falls on both sides alike.
constexpr double kSetupPhaseSeconds = 2.0;

// The floor of a row: a loop that only waits for each 10 ms slot on the
// record loop's own clock and hands one empty call to a thread and back, as a
// run made as one job does. Its CPU time per slot (both threads together) is
// the floor of 9a, how late it wakes after each slot that of 9b: what the
// machine does to any program woken every 10 ms.
struct BareSlots {
  double cpuSeconds = 0;
  std::vector<double> lateness;
};

BareSlots MeasureBareSlots(double seconds) {
  IoWorker worker;
  cli::SystemRecordClock clock;
  const auto start = clock.Now();
  const auto slots = static_cast<std::int64_t>(seconds / 0.01);
  BareSlots bare;
  bare.lateness.reserve(static_cast<std::size_t>(slots));
  const double cpuStart = CpuSeconds();
  for (std::int64_t slot = 1; slot <= slots; ++slot) {
    const auto due = start + slot * kInterval;
    if (!clock.SleepUntil(due)) break;
    bare.lateness.push_back(std::chrono::duration<double>(clock.Now() - due).count());
    worker.Run([] {}, std::chrono::steady_clock::now() + std::chrono::seconds(1));
  }
  bare.cpuSeconds = (CpuSeconds() - cpuStart) / static_cast<double>(slots);
  return bare;
}

// One recording to a file of its own, with `setup` as --setup gives it or
// without one; the CPU time per row from its first run to its last, so that
// making the file (its head holds the setup) and its final sync stay out.
double CpuPerRow(SimulatedRuns& runs, cli::RecordClock& clock, const std::filesystem::path& path,
                 double seconds, const cli::ReadSetup* setup) {
  cli::RecordSettings settings;
  settings.recorder.path = path;
  settings.recorder.interval = "10 ms";
  settings.recorder.board = "simulated";
  if (setup != nullptr) {
    settings.recorder.setup = setup->setup;
    settings.recorder.setupSha256 = setup->sha256;
  }
  settings.interval = kInterval;
  settings.limit.duration =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  std::int64_t rows = 0;
  double first = 0;
  double last = 0;
  const cli::SlotRun run = [&](Schedule::Clock::time_point) {
    last = CpuSeconds();
    if (rows++ == 0) first = last;
    return runs.Run();
  };
  cli::RecordOnSchedule(settings, clock, run);
  if (rows < 2) throw std::runtime_error("a phase of " + Duration(seconds) + " made no rows");
  return (last - first) / static_cast<double>(rows - 1);
}

struct SetupCosts {
  std::vector<double> with;
  std::vector<double> without;
  std::vector<double> ratios;  // with / without, one per round
};

SetupCosts MeasureSetup(const cli::ReadSetup& setup, const std::filesystem::path& directory,
                        double seconds) {
  const auto rounds = std::max<std::int64_t>(1, std::llround(seconds / (2 * kSetupPhaseSeconds)));
  const double phaseSeconds = seconds / static_cast<double>(2 * rounds);
  SimulatedRuns runs;
  cli::SystemRecordClock clock;
  SetupCosts costs;
  for (std::int64_t round = 0; round < rounds; ++round) {
    // Each side goes first in every other round.
    for (int step = 0; step < 2; ++step) {
      const bool withSetup = (round + step) % 2 == 0;
      const auto name = (withSetup ? "with-" : "without-") + std::to_string(round) + ".csv";
      const double cost =
          CpuPerRow(runs, clock, directory / name, phaseSeconds, withSetup ? &setup : nullptr);
      (withSetup ? costs.with : costs.without).push_back(cost);
    }
    costs.ratios.push_back(costs.with.back() / costs.without.back());
    std::cerr << "round " << round << ": " << Duration(costs.with.back())
              << " per row with --setup, " << Duration(costs.without.back()) << " without\n";
  }
  return costs;
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  const double seconds = argc > 1 ? std::stod(argv[1]) : 60.0;

  const TemporaryDirectory directory("record_bench");
  if (directory.Path().empty()) {
    std::cerr << "record_bench: cannot make a temporary directory\n";
    return 1;
  }
  auto bus = std::make_shared<sim::SimulatedBus>();
  const auto board = bus->Plug();
  HidDeviceController controller(std::make_unique<sim::SimulatedBackend>(bus));
  test::FakePanel panel;

  cli::RecordSettings settings;
  settings.recorder.path = directory.Path() / "run.csv";
  settings.recorder.interval = "10 ms";
  settings.recorder.board = "simulated";
  settings.interval = kInterval;
  settings.limit.duration =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
  const std::int64_t slots = settings.limit.duration->count() / settings.interval.count() +
                             (settings.limit.duration->count() % settings.interval.count() != 0);

  std::vector<double> lateness;
  std::vector<double> costPerRow;
  std::int64_t runs = 0;
  std::int64_t answered = 0;
  double sampleStart = CpuSeconds();
  const cli::SlotRun run = [&](Schedule::Clock::time_point slot) {
    lateness.push_back(std::chrono::duration<double>(Schedule::Clock::now() - slot).count());
    if (runs > 0 && runs % kRowsPerSample == 0) {
      const double now = CpuSeconds();
      costPerRow.push_back((now - sampleStart) / kRowsPerSample);
      sampleStart = now;
    }
    ++runs;
    board->inputReport[1] = static_cast<std::uint8_t>(runs);
    RunResult result = RunExchangeCycle(controller, panel, RunWay::kOneJob);
    answered += result.status == RunStatus::kOk;
    board->writes.clear();
    panel.shown.clear();
    panel.events.clear();
    return result;
  };

  const BareSlots bare = MeasureBareSlots(seconds * kReferenceShare);
  const double bareSlot = bare.cpuSeconds;
  lateness.reserve(static_cast<std::size_t>(slots));
  cli::SystemRecordClock clock;
  cli::RecordProgress progress;
  try {
    progress = cli::RecordOnSchedule(settings, clock, run);
  } catch (const std::exception& error) {
    std::cerr << "record_bench: " << error.what() << '\n';
    return 1;
  }
  if (costPerRow.empty() || lateness.empty()) {
    std::cerr << "record_bench: too short to measure\n";
    return 1;
  }
  const std::int64_t lost = slots - answered;
  std::cerr << progress.rows << " rows of " << slots << " slots, " << answered << " answered, "
            << progress.gaps << " gaps\n";

  const Spread cost = SpreadOf(costPerRow);
  const double costTarget = std::max(kUsbFloorSeconds * kCostTarget, bareSlot * kCostTargetRatio);
  PrintRow({.id = "9a",
            .what = "record at 10 ms, host CPU per row (instant simulated board, file synced)",
            .ours = DurationSpread(cost),
            .reference = Duration(bareSlot) +
                         " per slot of a bare loop: the wait for the slot and one round trip",
            .ratio = Times(cost.median / bareSlot),
            .target = "≤ " + Duration(kUsbFloorSeconds * kCostTarget) + " (" +
                      Percent(kCostTarget) + " of the USB floor) or ≤ " + Times(kCostTargetRatio) +
                      " the bare loop, whichever is more",
            .met = cost.median <= costTarget});

  // Which slots were the latest, for whoever looks for the cause in the log.
  std::vector<std::size_t> order(lateness.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t shown = std::min<std::size_t>(5, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                    [&](std::size_t a, std::size_t b) { return lateness[a] > lateness[b]; });
  std::cerr << "latest starts:";
  for (std::size_t i = 0; i < shown; ++i) {
    std::cerr << " slot " << order[i] << " " << Duration(lateness[order[i]]) << ';';
  }
  std::cerr << '\n';
  const Spread late = SpreadOf(lateness);
  const double tail = Quantile(lateness, kLatenessQuantile);
  PrintRow(
      {.id = "9b",
       .what = "record at 10 ms, run start after its slot over " + Duration(seconds) +
               ": 99.9th percentile, worst; rows lost",
       .ours = Duration(tail) + " (worst " + Duration(late.max) + ", median " +
               Duration(late.median) + "); " + std::to_string(lost) + " of " +
               std::to_string(slots) + " lost",
       .reference = Duration(Quantile(bare.lateness, kLatenessQuantile)) + " (worst " +
                    Duration(SpreadOf(bare.lateness).max) + ") the bare loop woken for its slots",
       .ratio =
           Percent(tail / std::chrono::duration<double>(kInterval).count()) + " of the interval",
       .target = "99.9th percentile ≤ " + Duration(kLatenessTargetSeconds) + ", 0 lost",
       .met = tail <= kLatenessTargetSeconds && lost == 0});

  // Read as volmira-cli reads --setup.
  const cli::ReadSetup setup = cli::ReadSetupFile(VOLMIRA_SETUP_EXAMPLE);
  if (!setup.setup) {
    std::cerr << "record_bench: " << VOLMIRA_SETUP_EXAMPLE << " does not load\n";
    return 1;
  }
  SetupCosts costs;
  try {
    costs = MeasureSetup(setup, directory.Path(), seconds);
  } catch (const std::exception& error) {
    std::cerr << "record_bench: " << error.what() << '\n';
    return 1;
  }
  const Spread with = SpreadOf(costs.with);
  const Spread without = SpreadOf(costs.without);
  const Spread ratio = SpreadOf(costs.ratios);
  PrintRow({.id = "11c",
            .what = "record at 10 ms with --setup (the docs' example), host CPU per row, " +
                    std::to_string(costs.with.size()) + " rounds of a phase of each",
            .ours = DurationSpread(with),
            .reference = DurationSpread(without) + " the same recording without --setup",
            .ratio = Times(ratio.median) + ", median of the rounds' (" + Times(ratio.min) + "–" +
                     Times(ratio.max) + ")",
            .target = "≤ " + Times(kSetupTargetRatio),
            .met = ratio.median <= kSetupTargetRatio});
  return 0;
}
