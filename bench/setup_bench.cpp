// Rows 11a and 11b: what a setup adds, measured on the docs' example
// (docs/setup-example.toml: a thermistor's expression on input 1, points on
// input 2), both sides in the same run, their repetitions taken in turns.
// 11a: one recorded row's text with the inputs' values against the same row
// without them; the difference is what taking the values costs (a look-up
// per input and its shortest text). CPU time of the thread that makes it, so
// that a busy machine's waits for a core stay out of a sub-microsecond
// difference.
// 11b: a slot of `volmira-cli record` as the record loop makes it (the run
// the command line's way, its row, the file's write), the wait for the slot
// left out, with --setup against without: the CPU time of the whole process
// per slot, the board's I/O thread included. In real time a slot is mostly
// the hand-off to that thread, which on a loaded machine varies by far more
// than the 5 % the row judges.
// Both are judged on the best repetition of each side. On a machine others
// share, their work slows whole repetitions (the CPU's caches and its sibling
// thread are theirs too) as it comes and goes: the medians of two sides a
// few percent apart can fall either side of such a change, while the best
// repetition of each is the one it disturbed least.

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "bench/record_measures.h"
#include "bench/simulated_runs.h"
#include "cli/record_loop.h"
#include "cli/setup_choice.h"
#include "recording/csv_format.h"
#include "setup/setup.h"

namespace volmira::bench {

namespace {

using namespace std::chrono_literals;

constexpr double kValuesTargetSeconds = 1e-6;
constexpr double kSlotTargetRatio = 1.05;
constexpr auto kInterval = 10ms;

const std::chrono::system_clock::time_point kWallStart =
    std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + 9h;

// An answered run whose codes change from one call to the next: input 1
// climbs, input 2 falls, so that both go through all 256 codes, the ones
// without a value included.
class Runs {
 public:
  RunResult Next() {
    RunResult run;
    run.status = RunStatus::kOk;
    run.outputs = 0x0E;
    run.inputs = std::array<std::uint8_t, 2>{raw_, static_cast<std::uint8_t>(255 - raw_)};
    ++raw_;
    return run;
  }

 private:
  std::uint8_t raw_ = 0;
};

// The row as the record loop makes it and the file takes it; with a setup,
// its values filled where the loop fills them.
void RowText(benchmark::State& state, const setup::Setup* setup) {
  Runs runs;
  std::int64_t slot = 0;
  for (auto _ : state) {
    const std::chrono::nanoseconds elapsed = slot * kInterval;
    CsvRow row = RowOfRun(runs.Next(), kWallStart + elapsed, elapsed);
    if (setup != nullptr) FillValues(row, *setup);
    std::string text = FormatRow(row);
    benchmark::DoNotOptimize(text);
    ++slot;
  }
}

// The values alone, for the log: what 11a's difference should come to.
void ValuesOnly(benchmark::State& state, const setup::Setup& setup) {
  Runs runs;
  for (auto _ : state) {
    CsvRow row;
    row.inputs = runs.Next().inputs;
    FillValues(row, setup);
    for (const std::optional<double>& value : *row.values) {
      if (value) {
        std::string text = ValueText(*value);
        benchmark::DoNotOptimize(text);
      }
    }
  }
}

// All threads of this process, to the nanosecond: a slot's share is a few
// microseconds.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The record loop's clock, driven by the benchmark: each wait for a slot ends
// one iteration, timed in the process's CPU time, and jumps straight to the
// slot; once the benchmark has enough, the wait says stop and the loop ends
// as after a stop signal (the file synced and closed, outside the timing).
class IterationClock : public cli::RecordClock {
 public:
  explicit IterationClock(benchmark::State& state) : state_(state) {}

  Schedule::Clock::time_point Now() override { return now_; }
  std::chrono::system_clock::time_point Wall() override {
    return kWallStart +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now_ - kStart);
  }
  bool SleepUntil(Schedule::Clock::time_point at) override {
    if (slotStart_) state_.SetIterationTime(ProcessCpuSeconds() - *slotStart_);
    if (!state_.KeepRunning()) return false;
    slotStart_ = ProcessCpuSeconds();
    now_ = std::max(now_, at);
    return true;
  }
  bool StopRequested() const override { return false; }

 private:
  // Far from zero, as a boot clock that has run a while.
  static constexpr Schedule::Clock::time_point kStart{std::chrono::hours(1000)};
  benchmark::State& state_;
  Schedule::Clock::time_point now_ = kStart;
  std::optional<double> slotStart_;
};

struct SlotSettings {
  std::filesystem::path path;
  cli::ReadSetup setup;  // none: recorded without --setup
};

void RecordSlot(benchmark::State& state, SimulatedRuns& runs, const SlotSettings& slot) {
  cli::RecordSettings settings;
  settings.recorder.path = slot.path;
  settings.recorder.overwrite = true;
  settings.recorder.interval = "10 ms";
  settings.recorder.board = "simulated";
  settings.recorder.setup = slot.setup.setup;
  settings.recorder.setupSha256 = slot.setup.sha256;
  settings.interval = kInterval;
  std::int64_t answered = 0;
  const cli::SlotRun run = [&](Schedule::Clock::time_point) {
    RunResult result = runs.Run();
    answered += result.status == RunStatus::kOk;
    return result;
  };
  IterationClock clock(state);
  try {
    const cli::RecordProgress progress = cli::RecordOnSchedule(settings, clock, run);
    if (progress.gaps > 0 || answered != progress.rows) {
      state.SkipWithError("a slot did not get the board's answer");
    }
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
  }
}

// The figures of both sides of `row`; false, said on standard error, when one
// is missing.
bool BothSides(const char* row, const std::vector<double>& with, const std::vector<double>& without,
               Spread& withSpread, Spread& withoutSpread) {
  if (with.empty() || without.empty()) {
    std::cerr << "setup_bench: a case of row " << row << " gave no figure\n";
    return false;
  }
  withSpread = SpreadOf(with);
  withoutSpread = SpreadOf(without);
  return true;
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  // Both rows compare two cases a few percent apart: run in turns, repetition
  // by repetition, a change in the machine's load hits both alike.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleaving.data());
  int argumentCount = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&argumentCount, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(argumentCount, arguments.data())) return 2;

  // Read as volmira-cli reads --setup.
  const std::filesystem::path example = VOLMIRA_SETUP_EXAMPLE;
  const cli::ReadSetup setup = cli::ReadSetupFile(example);
  if (!setup.setup) {
    std::cerr << "setup_bench: " << example.string() << " does not load:\n";
    for (const std::string& error : setup.errors) std::cerr << "  " << error << '\n';
    return 1;
  }
  const TemporaryDirectory directory("setup_bench");
  if (directory.Path().empty()) {
    std::cerr << "setup_bench: cannot make a temporary directory\n";
    return 1;
  }

  benchmark::RegisterBenchmark(
      "RowWithValues", [&setup](benchmark::State& state) { RowText(state, setup.setup.get()); });
  benchmark::RegisterBenchmark("RowWithoutValues",
                               [](benchmark::State& state) { RowText(state, nullptr); });
  benchmark::RegisterBenchmark(
      "ValuesOnly", [&setup](benchmark::State& state) { ValuesOnly(state, *setup.setup); });
  SimulatedRuns runs;
  const SlotSettings withSetup{directory.Path() / "with-setup.csv", setup};
  const SlotSettings withoutSetup{directory.Path() / "without-setup.csv", {}};
  // Timed by IterationClock.
  benchmark::RegisterBenchmark("RecordSlotWithSetup", [&](benchmark::State& state) {
    RecordSlot(state, runs, withSetup);
  })->UseManualTime();
  benchmark::RegisterBenchmark("RecordSlotWithoutSetup", [&](benchmark::State& state) {
    RecordSlot(state, runs, withoutSetup);
  })->UseManualTime();
  SampleCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  if (const auto values = collector.ThreadCpuSeconds("ValuesOnly"); !values.empty()) {
    std::cerr << "the values of a row alone, both inputs: " << DurationSpread(SpreadOf(values))
              << '\n';
  }
  Spread row;
  Spread bareRow;
  Spread slot;
  Spread bareSlot;
  // The slots' manual time is the process's CPU time that IterationClock gives.
  if (!BothSides("11a", collector.ThreadCpuSeconds("RowWithValues"),
                 collector.ThreadCpuSeconds("RowWithoutValues"), row, bareRow) ||
      !BothSides("11b", collector.Seconds("RecordSlotWithSetup"),
                 collector.Seconds("RecordSlotWithoutSetup"), slot, bareSlot)) {
    return 1;
  }
  const double added = row.min - bareRow.min;
  PrintRow({.id = "11a",
            .what = "what the setup's values add to a recorded row (both inputs: value, "
                    "text), thread CPU, best repetitions",
            .ours = Duration(added) + " added: " + DurationSpread(row) + " the row with values",
            .reference = DurationSpread(bareRow) + " the same row without",
            .ratio = Times(row.min / bareRow.min),
            .target = "≤ " + Duration(kValuesTargetSeconds) + " added",
            .met = added <= kValuesTargetSeconds});
  PrintRow({.id = "11b",
            .what = "a volmira-cli record slot with --setup (run, row, file; no wait), "
                    "process CPU per slot, best repetitions",
            .ours = DurationSpread(slot),
            .reference = DurationSpread(bareSlot) + " the same slot without --setup",
            .ratio = Times(slot.min / bareSlot.min),
            .target = "≤ " + Times(kSlotTargetRatio),
            .met = slot.min <= kSlotTargetRatio * bareSlot.min});
  return 0;
}
