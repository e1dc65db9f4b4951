#pragma once

// The labels of the time axis, in local time: ticks on round local times
// from a ladder of steps, the smallest whose labels stay apart at the width
// given, a date under the first label and under each one that starts a new
// day when the view is an hour or more long or crosses midnight, and the
// UTC offsets in force in the view.

#include <QFontMetrics>
#include <QRect>
#include <QString>
#include <cstdint>
#include <vector>

namespace volmira {

struct TimeLabel {
  std::int64_t wallMs = 0;  // the tick, ms since the epoch
  int x = 0;                // its pixel column
  QString time;             // empty when the step is a day or more
  QString date;             // yyyy-MM-dd, or empty
  QRect rect;               // both lines, centred on x unless near an edge
  bool pushedIn = false;    // off centre, to stay inside the view
  bool operator==(const TimeLabel&) const = default;
};

struct TimeAxisLayout {
  std::int64_t stepMs = 0;
  std::vector<TimeLabel> labels;
  // "UTC+09:00"; "UTC+02:00 → UTC+01:00" when a change of offset is in view.
  QString zone;
  bool operator==(const TimeAxisLayout&) const = default;
};

// What lies in view: `columns` pixel columns of `msPerColumn` each from
// `wallStartMs`, the first at pixel `left`; labels keep inside [left, width).
struct TimeAxisView {
  std::int64_t wallStartMs = 0;
  std::int64_t msPerColumn = 1;
  int columns = 0;
  int left = 0;
  int width = 0;
  int top = 0;  // of the first line of labels
  bool operator==(const TimeAxisView&) const = default;
};

// Pixels kept free between two labels.
inline constexpr int kTimeLabelGap = 12;

TimeAxisLayout LayOutTimeAxis(const TimeAxisView& view, const QFontMetrics& metrics);

// "UTC+05:30", "UTC-03:00", "UTC+00:00".
QString UtcOffsetText(int offsetSeconds);

}  // namespace volmira
