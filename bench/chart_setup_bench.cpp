// Rows 8d and 8e: the chart with a setup. 8d applies a setup to a 7-day
// recording shown in the chart window (the setup file read, the inputs
// re-scaled from their raw codes, the view painted again), against painting
// it again alone. 8e is a live run of the chart window drawn in a setup's
// units against the same run drawn in volts, in the same run of the program,
// case by case in turns.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "chart/chart_window.h"
#include "recording/csv_format.h"
#include "setup/setup.h"

namespace volmira::bench {

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr std::int64_t kDayRuns = 86'400;
constexpr std::int64_t kWeekRuns = 7 * kDayRuns;
constexpr double kRescaleTarget = 1.0;
constexpr double kTickTarget = 1.05;

// The example of docs/setup.md: a thermistor's curve, a sensor's line.
constexpr std::string_view kBoiler = R"(name = "boiler"
[in1]
name = "Water temperature"
unit = "°C"
decimals = 1
expression = "raw < 1 || raw > 254 ? 0/0 : 1 / (1/298.15 + log(x / (5 - x)) / 3950) - 273.15"
[in2]
name = "Water pressure"
unit = "bar"
decimals = 2
points = [[0.5, 0], [4.5, 10]]
)";
// Both inputs in one unit: the other axis layout.
constexpr std::string_view kLevels = R"([in1]
unit = "%"
gain = 20
[in2]
unit = "%"
gain = 20
)";

const system_clock::time_point kWallStart = sys_days(2026y / 12 / 16);
const steady_clock::time_point kSteadyStart(1h);

RunResult RunAt(std::int64_t second) {
  RunResult run;
  run.status = second % 21'600 >= 21'000 ? RunStatus::kNoBoard : RunStatus::kOk;
  run.outputs = std::uint8_t{0x0E};
  if (run.status == RunStatus::kOk) {
    const double phase = static_cast<double>(second) / 600.0;
    run.inputs = std::array<std::uint8_t, 2>{
        static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::sin(phase))),
        static_cast<std::uint8_t>(second % 256)};
  }
  run.startedAt = kWallStart + seconds(second) + 3ms;
  run.startedSteady = kSteadyStart + seconds(second) + 3ms;
  return run;
}

std::string WriteText(const QTemporaryDir& dir, const char* name, std::string_view text) {
  std::string path = dir.filePath(QString::fromLatin1(name)).toStdString();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

struct Files {
  Files() {
    const RecordingClock clock{kSteadyStart, kWallStart};
    std::string text = FormatHead({"volmira bench", "interval: 1 s"});
    text.reserve(static_cast<std::size_t>(kWeekRuns) * 80);
    for (std::int64_t s = 0; s < kWeekRuns; ++s) text += FormatRow(RowOfRun(RunAt(s), clock));
    week = WriteText(dir, "week.csv", text);
    boiler = WriteText(dir, "boiler.toml", kBoiler);
    levels = WriteText(dir, "levels.toml", kLevels);
  }
  QTemporaryDir dir;
  std::string week;
  std::string boiler;
  std::string levels;
};

// Each time the other setup, so that each is a change.
void Rescale(benchmark::State& state, ChartWindow& window, const Files& files) {
  bool boiler = false;
  for (auto _ : state) {
    boiler = !boiler;
    if (!window.ApplySetup(QString::fromStdString(boiler ? files.boiler : files.levels))) {
      state.SkipWithError("the setup was not applied");
      return;
    }
    window.View()->repaint();
  }
}

void Repaint(benchmark::State& state, ChartWindow& window) {
  for (auto _ : state) window.View()->repaint();
}

// One run into the live history and its repaint, as the panel's tick has it.
void LiveTick(benchmark::State& state, ChartWindow& window, std::int64_t& second) {
  for (auto _ : state) {
    window.AddRun(RunAt(second++));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;

  const Files files;
  ChartWindow recording;
  recording.resize(900, 500);
  recording.show();
  if (!QTest::qWaitForWindowExposed(&recording) ||
      !recording.LoadRecording(QString::fromStdString(files.week))) {
    std::cerr << "chart_setup_bench: the week's recording was not shown\n";
    return 1;
  }

  // Two windows with the same day of runs, one in volts, one in the boiler's
  // units, shown one at a time.
  const setup::LoadResult boiler = setup::ParseSetup(kBoiler, "boiler.toml");
  if (!boiler.setup) {
    std::cerr << "chart_setup_bench: " << boiler.errors.front() << '\n';
    return 1;
  }
  std::array<ChartWindow, 2> live;
  live[1].SetSetup(std::make_shared<const setup::Setup>(*boiler.setup));
  std::int64_t second = 0;
  for (; second < kDayRuns; ++second) {
    for (ChartWindow& window : live) window.AddRun(RunAt(second));
  }
  std::array<std::int64_t, 2> next{second, second};
  for (std::size_t i = 0; i < live.size(); ++i) {
    live[i].resize(900, 500);
    live[i].View()->SetSpan(ChartSpan::kTenMinutes);
    const auto tick = [&live, &next, &recording, i](benchmark::State& state) {
      recording.hide();
      live[1 - i].hide();
      live[i].show();
      if (!QTest::qWaitForWindowExposed(&live[i])) state.SkipWithError("not exposed");
      LiveTick(state, live[i], next[i]);
    };
    benchmark::RegisterBenchmark(i == 0 ? "TickVolts" : "TickSetup", tick);
  }
  const auto shown = [&live, &recording](benchmark::State& state) {
    for (ChartWindow& window : live) window.hide();
    recording.show();
    if (!QTest::qWaitForWindowExposed(&recording)) state.SkipWithError("not exposed");
  };
  benchmark::RegisterBenchmark("RescaleWeek", [&](benchmark::State& state) {
    shown(state);
    Rescale(state, recording, files);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("RepaintWeek", [&](benchmark::State& state) {
    shown(state);
    Repaint(state, recording);
  })->Unit(benchmark::kMillisecond);

  SampleCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const auto rescale = collector.Seconds("RescaleWeek");
  const auto repaint = collector.Seconds("RepaintWeek");
  if (!rescale.empty() && !repaint.empty()) {
    const Spread cost = SpreadOf(rescale);
    const Spread floor = SpreadOf(repaint);
    PrintRow({.id = "8d",
              .what = "chart applies a setup to a 7-day recording (604 800 rows), repaint included",
              .ours = DurationSpread(cost),
              .reference = Duration(floor.median) + " the repaint alone",
              .ratio = Times(cost.median / floor.median),
              .target = "≤ " + Duration(kRescaleTarget),
              .met = cost.median <= kRescaleTarget});
  }
  const auto volts = collector.Seconds("TickVolts");
  const auto scaled = collector.Seconds("TickSetup");
  if (!volts.empty() && !scaled.empty()) {
    const Spread cost = SpreadOf(scaled);
    const Spread floor = SpreadOf(volts);
    PrintRow({.id = "8e",
              .what = "chart live run with a setup (its history and repaint included)",
              .ours = DurationSpread(cost),
              .reference = DurationSpread(floor) + " the same run in volts",
              .ratio = Times(cost.median / floor.median),
              .target = "≤ " + Times(kTickTarget),
              .met = cost.median <= kTickTarget * floor.median});
  }
  return 0;
}
