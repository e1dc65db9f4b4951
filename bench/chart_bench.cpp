// Rows 8a to 8c: the chart. 8a paints a day of 1 s runs into an 800-column
// plot, against painting the same view empty (background, grid, labels). 8b
// opens a week-long recording (read, checked and put in a sample store),
// against reading its bytes alone. 8c is the sample store's memory after a
// week of runs, against the runs packed as bytes.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "chart/chart_view.h"
#include "chartdata/sample_store.h"
#include "recording/csv_format.h"
#include "recording/csv_reader.h"

namespace volmira::bench {

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr std::int64_t kDayRuns = 86'400;
constexpr std::int64_t kWeekRuns = 7 * kDayRuns;
constexpr double kPaintTarget = 0.002;
constexpr double kOpenTarget = 1.0;
constexpr double kMemoryTarget = 32.0 * 1024 * 1024;
constexpr int kPlotColumns = 800;

// A sine on input 1 and a ramp on input 2, with a board unplugged for ten
// minutes every six hours: the shape the chart is for.
std::optional<RawInputs> Inputs(std::int64_t second) {
  if (second % 21'600 >= 21'000) return std::nullopt;
  const double phase = static_cast<double>(second) / 600.0;
  return RawInputs{static_cast<std::uint8_t>(std::lround(127.5 + 120 * std::sin(phase))),
                   static_cast<std::uint8_t>(second % 256)};
}

const system_clock::time_point kWallStart = sys_days(2026y / 12 / 16);

void Fill(SampleStore& store, std::int64_t runs) {
  for (std::int64_t s = 0; s < runs; ++s) {
    store.Add(s * 1000, kWallStart + seconds(s), Inputs(s));
  }
}

struct PaintSetup {
  PaintSetup() {
    Fill(store, kDayRuns);
    // The margins of the axes and the legend come on top of the plot.
    view.resize(kPlotColumns + 52, 400);
    view.SetStore(&store);
    view.SetSpan(ChartSpan::kOneDay);
    empty.resize(view.size());
    empty.SetStore(&emptyStore);
  }
  SampleStore store;
  SampleStore emptyStore;
  ChartView view;
  ChartView empty;
  QImage image{kPlotColumns + 52, 400, QImage::Format_ARGB32_Premultiplied};
};

PaintSetup& Paint() {
  static PaintSetup setup;
  return setup;
}

void PaintDay(benchmark::State& state) {
  PaintSetup& setup = Paint();
  if (setup.view.PlotRect().width() != kPlotColumns) state.SkipWithError("plot is not 800 wide");
  for (auto _ : state) {
    setup.view.render(&setup.image);
    benchmark::DoNotOptimize(setup.image.bits());
  }
}
BENCHMARK(PaintDay);

void PaintEmpty(benchmark::State& state) {
  PaintSetup& setup = Paint();
  for (auto _ : state) {
    setup.empty.render(&setup.image);
    benchmark::DoNotOptimize(setup.image.bits());
  }
}
BENCHMARK(PaintEmpty);

struct WeekFile {
  WeekFile() {
    path = std::filesystem::path(dir.path().toStdString()) / "week.csv";
    const RecordingClock clock{steady_clock::time_point(1h), kWallStart};
    std::string text = FormatHead({"volmira bench", "interval: 1 s"});
    text.reserve(static_cast<std::size_t>(kWeekRuns) * 80);
    for (std::int64_t s = 0; s < kWeekRuns; ++s) {
      const auto inputs = Inputs(s);
      RunResult run;
      run.status = inputs ? RunStatus::kOk : RunStatus::kNoBoard;
      run.outputs = std::uint8_t{0x0E};
      if (inputs) run.inputs = std::array<std::uint8_t, 2>{(*inputs)[0], (*inputs)[1]};
      run.startedAt = kWallStart + seconds(s) + 3ms;
      run.startedSteady = clock.steady + seconds(s) + 3ms;
      text += FormatRow(RowOfRun(run, clock));
    }
    std::ofstream(path, std::ios::binary) << text;
    bytes = text.size();
  }
  QTemporaryDir dir;
  std::filesystem::path path;
  std::size_t bytes = 0;
};

WeekFile& Week() {
  static WeekFile file;
  return file;
}

void OpenWeek(benchmark::State& state) {
  const WeekFile& file = Week();
  for (auto _ : state) {
    // What the chart window does with the file it is given.
    const std::vector<RecordedRow> rows = ReadRecording(file.path).rows;
    SampleStore store;
    for (const RecordedRow& row : rows) {
      std::optional<RawInputs> inputs;
      if (row.inputs) inputs = *row.inputs;
      store.Add(row.elapsed.count(), row.time, inputs);
    }
    if (rows.size() != static_cast<std::size_t>(kWeekRuns)) state.SkipWithError("rows lost");
    benchmark::DoNotOptimize(store.Newest());
  }
}
BENCHMARK(OpenWeek)->Unit(benchmark::kMillisecond);

void ReadWeekBytes(benchmark::State& state) {
  const WeekFile& file = Week();
  for (auto _ : state) {
    std::ifstream in(file.path, std::ios::binary);
    std::string text(file.bytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(ReadWeekBytes)->Unit(benchmark::kMillisecond);

// The heap the store holds after a week of runs, as the allocator counts it.
double WeekStoreHeapBytes(std::size_t& reported) {
  const auto before = mallinfo2().uordblks;
  auto store = std::make_unique<SampleStore>();
  Fill(*store, kWeekRuns);
  const auto after = mallinfo2().uordblks;
  reported = store->MemoryBytes();
  return static_cast<double>(after - before);
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira::bench;
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  SampleCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const auto paint = collector.Seconds("PaintDay");
  const auto empty = collector.Seconds("PaintEmpty");
  if (!paint.empty() && !empty.empty()) {
    const Spread cost = SpreadOf(paint);
    const Spread floor = SpreadOf(empty);
    PrintRow({.id = "8a",
              .what = "chart paint, 24 h of 1 s runs, 800 columns",
              .ours = DurationSpread(cost),
              .reference = Duration(floor.median) + " the same view empty",
              .ratio = Times(cost.median / floor.median),
              .target = "≤ " + Duration(kPaintTarget),
              .met = cost.median <= kPaintTarget});
  }
  const auto open = collector.Seconds("OpenWeek");
  const auto read = collector.Seconds("ReadWeekBytes");
  if (!open.empty() && !read.empty()) {
    const Spread cost = SpreadOf(open);
    const Spread floor = SpreadOf(read);
    PrintRow({.id = "8b",
              .what = "chart opens a 7-day recording (604 800 rows, " +
                      Bytes(static_cast<double>(Week().bytes)) + ")",
              .ours = DurationSpread(cost),
              .reference = Duration(floor.median) + " reading its bytes",
              .ratio = Times(cost.median / floor.median),
              .target = "≤ " + Duration(kOpenTarget),
              .met = cost.median <= kOpenTarget});
  }
  std::size_t reported = 0;
  const double heap = WeekStoreHeapBytes(reported);
  std::cerr << "sample store after a week, by its own count: "
            << Bytes(static_cast<double>(reported)) << '\n';
  // Each run packed: an 8-byte time and two input bytes.
  const double packed = static_cast<double>(volmira::bench::kWeekRuns) * 10;
  PrintRow({.id = "8c",
            .what = "chart sample store after 7 days of 1 s runs (heap)",
            .ours = Bytes(heap),
            .reference = Bytes(packed) + " every run packed (10 B)",
            .ratio = Times(heap / packed),
            .target = "≤ " + Bytes(kMemoryTarget),
            .met = heap <= kMemoryTarget});
  return 0;
}
