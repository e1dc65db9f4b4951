// Row 2: one tick through the real window, texts and immediate repaints
// included, against the least the toolkit needs to show two new input texts
// on that same window.
// Row 2b: the same tick while the window records to a file, against the tick
// without recording.
// Row 2c: the same tick with the chart window open and drawing, against the
// tick with the chart closed.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "bench/bench_report.h"
#include "bench/benchmark_samples.h"
#include "exchange/report.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/window_fixture.h"

namespace volmira::bench {

namespace {

constexpr std::chrono::milliseconds kTarget{1};
// A row costs one write(2) and its formatting; the sync runs on its own thread.
constexpr double kRecordingTarget = 1.05;
constexpr double kChartTarget = 1.2;
// A run repaints twice between its writes and once at the end.
constexpr int kRepaintsPerRun = 3;

// Counts the paint events of the watched widgets, so that each case shows it
// really painted what it changed.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return QObject::eventFilter(watched, event);
  }
};

// The window tests' fixture (a bus with one instantly answering board, the
// real window on it) and what the two cases need besides.
struct Window {
  test::WindowFixture fixture;
  std::array<QLineEdit*, 2> inputs{};
  // Every text a run can show, so the floor converts nothing.
  std::array<QString, 256> voltsTexts;
  PaintCounter inputPaints;
};

void ReportPaints(benchmark::State& state, Window& window, int paintsBefore) {
  const int paints = window.inputPaints.paints - paintsBefore;
  state.counters["input paints/iter"] =
      benchmark::Counter(paints, benchmark::Counter::kAvgIterations);
  if (paints == 0) state.SkipWithError("the input fields were never painted");
}

// `paintOthers`: let every other window paint what the tick asked of it too,
// as the loop would between ticks.
void Tick(benchmark::State& state, Window& window, bool paintOthers = false) {
  const int paintsBefore = window.inputPaints.paints;
  std::uint8_t raw = 0;
  for (auto _ : state) {
    window.fixture.board->inputReport[1] = raw;
    window.fixture.board->inputReport[2] = static_cast<std::uint8_t>(255 - raw);
    ++raw;
    window.fixture.Form().Button1Click();
    window.fixture.board->writes.clear();
    if (paintOthers) QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
  }
  ReportPaints(state, window, paintsBefore);
}

void TickRecording(benchmark::State& state, Window& window, const QString& path) {
  window.fixture.StartRecording(path);
  if (!window.fixture.Form().IsRecording()) {
    state.SkipWithError("the window did not start recording");
    return;
  }
  Tick(state, window);
  window.fixture.StopRecording();
}

// The chart window shown, as a user who opened Data > Chart has it: every run
// goes to its history and has its view repaint.
void TickChartOpen(benchmark::State& state, Window& window) {
  QAction* chartAction = window.fixture.Form().findChild<QAction*>(QStringLiteral("chartAction"));
  auto* chart = window.fixture.Form().findChild<QWidget*>(QStringLiteral("chartWindow"));
  if (chartAction == nullptr || chart == nullptr) {
    state.SkipWithError("the window has no chart");
    return;
  }
  chartAction->trigger();
  if (!QTest::qWaitForWindowExposed(chart)) {
    state.SkipWithError("the chart was never exposed");
    return;
  }
  Tick(state, window, true);
  chart->hide();
}

void ToolkitFloor(benchmark::State& state, Window& window) {
  const int paintsBefore = window.inputPaints.paints;
  std::uint8_t raw = 0;
  for (auto _ : state) {
    window.inputs[0]->setText(window.voltsTexts[raw]);
    window.inputs[1]->setText(window.voltsTexts[static_cast<std::uint8_t>(255 - raw)]);
    ++raw;
    for (int repaint = 0; repaint < kRepaintsPerRun; ++repaint) {
      QCoreApplication::sendPostedEvents(&window.fixture.Form(), QEvent::UpdateRequest);
    }
  }
  ReportPaints(state, window, paintsBefore);
}

}  // namespace

}  // namespace volmira::bench

int main(int argc, char** argv) {
  using namespace volmira;
  using namespace volmira::bench;
  // Row 2b compares two cases a few percent apart: run in turns, repetition by
  // repetition, a change in the machine's load hits both alike.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleaving = "--benchmark_enable_random_interleaving=true";
  arguments.insert(arguments.begin() + 1, interleaving.data());
  int argumentCount = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&argumentCount, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(argumentCount, arguments.data())) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argumentCount, arguments.data());

  Window window;
  if (!window.fixture.Start()) {
    std::cerr << "window_bench: the window was never exposed\n";
    return 1;
  }
  // Ticks come from the benchmark loop alone.
  window.fixture.Timer1()->stop();
  for (std::size_t i = 0; i < window.inputs.size(); ++i) {
    // Edit5 and Edit6.
    window.inputs[i] = window.fixture.Edit(static_cast<int>(i) + 5);
    window.inputs[i]->installEventFilter(&window.inputPaints);
  }
  for (int raw = 0; raw < 256; ++raw) {
    window.voltsTexts[static_cast<std::size_t>(raw)] =
        QString::fromStdString(VoltsText(static_cast<std::uint8_t>(raw), "."));
  }

  benchmark::RegisterBenchmark("Button1Click",
                               [&window](benchmark::State& state) { Tick(state, window); });
  benchmark::RegisterBenchmark("ToolkitFloor",
                               [&window](benchmark::State& state) { ToolkitFloor(state, window); });
  const QTemporaryDir recordings;
  const QString recordingPath = recordings.filePath(QStringLiteral("ticks.csv"));
  benchmark::RegisterBenchmark("Button1ClickRecording",
                               [&window, &recordingPath](benchmark::State& state) {
                                 TickRecording(state, window, recordingPath);
                               });
  benchmark::RegisterBenchmark("Button1ClickChartClosed",
                               [&window](benchmark::State& state) { Tick(state, window, true); });
  benchmark::RegisterBenchmark("Button1ClickChartOpen", [&window](benchmark::State& state) {
    TickChartOpen(state, window);
  });
  SampleCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  const auto tick = collector.Seconds("Button1Click");
  const auto floor = collector.Seconds("ToolkitFloor");
  const auto recordingTick = collector.Seconds("Button1ClickRecording");
  const auto chartClosed = collector.Seconds("Button1ClickChartClosed");
  const auto chartOpen = collector.Seconds("Button1ClickChartOpen");
  if (tick.empty() || floor.empty() || recordingTick.empty() || chartClosed.empty() ||
      chartOpen.empty()) {
    std::cerr << "window_bench: a case gave no figure\n";
    return 1;
  }
  const Spread cost = SpreadOf(tick);
  const Spread toolkit = SpreadOf(floor);
  const double target = std::chrono::duration<double>(kTarget).count();
  PrintRow({.id = "2",
            .what = "Button1Click through the window (offscreen, 3 repaints)",
            .ours = DurationSpread(cost),
            .reference = DurationSpread(toolkit) + " toolkit: 2 setText + 3 repaints",
            .ratio = Times(cost.median / toolkit.median),
            .target = "≤ " + Duration(target) + " per tick",
            .met = cost.median <= target});
  const Spread recording = SpreadOf(recordingTick);
  PrintRow({.id = "2b",
            .what = "what recording adds to a window tick (one CSV row per tick)",
            .ours = DurationSpread(recording),
            .reference = DurationSpread(cost) + " the same tick, not recording",
            .ratio = Times(recording.median / cost.median),
            .target = "≤ " + Times(kRecordingTarget),
            .met = recording.median <= kRecordingTarget * cost.median});
  const Spread closed = SpreadOf(chartClosed);
  const Spread open = SpreadOf(chartOpen);
  PrintRow({.id = "2c",
            .what = "a window tick with the chart open (its history and repaint included)",
            .ours = DurationSpread(open),
            .reference = DurationSpread(closed) + " the same tick, chart closed",
            .ratio = Times(open.median / closed.median),
            .target = "≤ " + Times(kChartTarget),
            .met = open.median <= kChartTarget * closed.median});
  return 0;
}
