#pragma once

// What the chart window's tests share: runs at known seconds, recordings of
// them, the window shown at the size its pixel counts assume, and its parts
// found by name.

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QRect>
#include <QString>
#include <QTest>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_view.h"
#include "chart/chart_window.h"
#include "recording/csv_format.h"
#include "recording/recorder.h"

namespace volmira::test {

inline const std::chrono::steady_clock::time_point kStart(std::chrono::seconds(1000));
inline const std::chrono::system_clock::time_point kWallStart =
    std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + std::chrono::hours(4);

inline RunResult Run(int second, RunStatus status, std::uint8_t in1 = 0, std::uint8_t in2 = 0) {
  RunResult run;
  run.status = status;
  if (status == RunStatus::kOk) run.inputs = std::array<std::uint8_t, 2>{in1, in2};
  run.startedSteady = kStart + std::chrono::seconds(second);
  run.startedAt = kWallStart + std::chrono::seconds(second);
  return run;
}

// How long a load may take on a busy machine before the test gives up; the
// tests wait for the load's end, never for a time.
constexpr int kPatienceMs = 60000;

inline const std::string kHead =
    "# volmira\n"
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n";

// `count` rows of runs a second apart, both inputs answering.
inline std::string Rows(int count) {
  std::string rows;
  for (int s = 0; s < count; ++s) {
    rows +=
        FormatRow(RowOfRun(Run(s, RunStatus::kOk, 51, 204), RecordingClock{kStart, kWallStart}));
  }
  return rows;
}

// Columns of the plot that hold neither input's colour, in stretches between
// the first and the last column that does.
inline std::vector<int> EmptyStretches(ChartView& view) {
  const QImage image = view.grab().toImage();
  const QRect plot = view.PlotRect();
  std::vector<int> stretches;
  int empty = 0;
  bool seenLine = false;
  for (int x = plot.left(); x <= plot.right(); ++x) {
    bool line = false;
    for (int y = plot.top(); y <= plot.bottom() && !line; ++y) {
      const QRgb pixel = image.pixel(x, y);
      line = pixel == ChartView::kInputColors[0] || pixel == ChartView::kInputColors[1];
    }
    if (line) {
      if (seenLine && empty > 0) stretches.push_back(empty);
      seenLine = true;
      empty = 0;
    } else {
      ++empty;
    }
  }
  return stretches;
}

inline QString TextOf(const ChartWindow& window, const char* label) {
  return window.findChild<QLabel*>(QString::fromLatin1(label))->text();
}

inline QAction* ActionOf(const ChartWindow& window, const char* name) {
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

// A new window in `window`, shown at 900 x 500; true once it is exposed.
inline bool ShowChartWindow(std::optional<ChartWindow>& window) {
  window.emplace();
  window->resize(900, 500);
  window->show();
  return QTest::qWaitForWindowExposed(&*window);
}

}  // namespace volmira::test
