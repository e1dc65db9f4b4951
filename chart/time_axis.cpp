#include "chart/time_axis.h"

#include <QDateTime>
#include <algorithm>
#include <array>

namespace volmira {

namespace {

constexpr std::int64_t kMinuteMs = 60'000;
constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDayMs = 86'400'000;

constexpr std::array<std::int64_t, 22> kSteps{
    1'000,       2'000,       5'000,         10'000,       15'000,     30'000,
    60'000,      120'000,     300'000,       600'000,      900'000,    1'800'000,
    3'600'000,   7'200'000,   10'800'000,    21'600'000,   43'200'000, 86'400'000,
    172'800'000, 604'800'000, 1'209'600'000, 2'592'000'000};

int OffsetAt(std::int64_t ms) {
  return QDateTime::fromMSecsSinceEpoch(ms).offsetFromUtc();
}

QDateTime LocalAt(std::int64_t ms, int offset) {
  return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, offset);
}

// The first time at or after `from` that is a whole number of steps of local
// time under `offset`.
std::int64_t AlignUp(std::int64_t from, int offset, std::int64_t step) {
  const std::int64_t local = from + std::int64_t{offset} * 1000;
  std::int64_t aligned = local / step * step;
  if (aligned < local) aligned += step;
  return aligned - std::int64_t{offset} * 1000;
}

struct Tick {
  std::int64_t ms;
  int offset;
};

// Round local times of `step` in [from, to). Under a step of a day or more,
// local midnights; below, multiples of the step since local midnight, which
// the zone is asked about tick by tick only when its offset changes in view.
std::vector<Tick> TicksOf(std::int64_t from, std::int64_t to, std::int64_t step, int startOffset,
                          int endOffset) {
  std::vector<Tick> ticks;
  if (step >= kDayMs) {
    const std::int64_t days = step / kDayMs;
    const QDate last = LocalAt(to - 1, endOffset).date();
    for (QDate day = LocalAt(from, startOffset).date(); day <= last; day = day.addDays(1)) {
      if (day.toJulianDay() % days != 0) continue;
      const std::int64_t ms = day.startOfDay().toMSecsSinceEpoch();
      if (ms >= from && ms < to) ticks.push_back({ms, OffsetAt(ms)});
    }
    return ticks;
  }
  const bool change = startOffset != endOffset;
  for (const int offset : {startOffset, endOffset}) {
    for (std::int64_t ms = AlignUp(from, offset, step); ms < to; ms += step) {
      // A tick counts under the offset in force at its time.
      if (!change || OffsetAt(ms) == offset) ticks.push_back({ms, offset});
    }
    if (!change) break;
  }
  std::sort(ticks.begin(), ticks.end(), [](const Tick& a, const Tick& b) { return a.ms < b.ms; });
  ticks.erase(std::unique(ticks.begin(), ticks.end(),
                          [](const Tick& a, const Tick& b) { return a.ms == b.ms; }),
              ticks.end());
  return ticks;
}

QString TimeFormat(std::int64_t step) {
  if (step < kMinuteMs) return QStringLiteral("HH:mm:ss");
  if (step < kDayMs) return QStringLiteral("HH:mm");
  return {};
}

// The labels of `ticks`, those that would cross an edge left out, dated
// where asked; kept only every `every`-th tick.
std::vector<TimeLabel> LabelsOf(const std::vector<Tick>& ticks, std::int64_t step, bool dated,
                                std::size_t every, const TimeAxisView& view,
                                const QFontMetrics& metrics) {
  const QString timeFormat = TimeFormat(step);
  const QString dateFormat = QStringLiteral("yyyy-MM-dd");
  std::vector<TimeLabel> labels;
  QDate previousDay;
  for (std::size_t i = 0; i < ticks.size(); i += every) {
    const Tick& tick = ticks[i];
    const QDateTime local = LocalAt(tick.ms, tick.offset);
    TimeLabel label;
    label.wallMs = tick.ms;
    label.x = view.left + static_cast<int>((tick.ms - view.wallStartMs) / view.msPerColumn);
    if (!timeFormat.isEmpty()) label.time = local.toString(timeFormat);
    if (timeFormat.isEmpty() || (dated && local.date() != previousDay)) {
      label.date = local.toString(dateFormat);
    }
    const int lines = (label.time.isEmpty() ? 0 : 1) + (label.date.isEmpty() ? 0 : 1);
    const int textWidth =
        std::max(metrics.horizontalAdvance(label.time), metrics.horizontalAdvance(label.date));
    label.rect =
        QRect(label.x - textWidth / 2 - 2, view.top, textWidth + 4, lines * metrics.height());
    // A label of a tick near an edge is pushed in rather than left out: the
    // newest run's time and the last date would be lost otherwise. Left of
    // the plot are the volts.
    if (label.rect.width() > view.width - view.left) continue;
    const int centred = label.rect.left();
    label.rect.moveLeft(std::clamp(centred, view.left, view.width - label.rect.width()));
    label.pushedIn = label.rect.left() != centred;
    previousDay = local.date();
    labels.push_back(label);
  }
  return labels;
}

bool ApartEnough(const std::vector<TimeLabel>& labels) {
  for (std::size_t i = 1; i < labels.size(); ++i) {
    if (labels[i - 1].rect.right() + kTimeLabelGap >= labels[i].rect.left()) return false;
  }
  return true;
}

}  // namespace

QString UtcOffsetText(int offsetSeconds) {
  const int minutes = std::abs(offsetSeconds) / 60;
  return QStringLiteral("UTC%1%2:%3")
      .arg(offsetSeconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(minutes / 60, 2, 10, QLatin1Char('0'))
      .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

TimeAxisLayout LayOutTimeAxis(const TimeAxisView& view, const QFontMetrics& metrics) {
  TimeAxisLayout layout;
  const std::int64_t from = view.wallStartMs;
  const std::int64_t span = view.msPerColumn * std::max(view.columns, 1);
  const std::int64_t to = from + span;
  // The zone is asked at both edges; a change of offset in between is caught
  // there unless the view holds two changes, months apart, that cancel out.
  const int startOffset = OffsetAt(from);
  const int endOffset = OffsetAt(to - 1);
  layout.zone = UtcOffsetText(startOffset);
  if (endOffset != startOffset) {
    layout.zone += QStringLiteral(" \u2192 ") + UtcOffsetText(endOffset);
  }
  const bool dated =
      span >= kHourMs || LocalAt(from, startOffset).date() != LocalAt(to - 1, endOffset).date();

  // No label is narrower than this: steps closer than it are not tried.
  const std::int64_t narrowest =
      (metrics.horizontalAdvance(QStringLiteral("00:00")) + kTimeLabelGap) * view.msPerColumn;
  for (const std::int64_t step : kSteps) {
    if (step < narrowest && step != kSteps.back()) continue;
    const std::vector<Tick> ticks = TicksOf(from, to, step, startOffset, endOffset);
    // Past the last step, every second, third… label is left out until the
    // rest stand apart.
    const bool last = step == kSteps.back();
    for (std::size_t every = 1; every <= std::max<std::size_t>(ticks.size(), 1); ++every) {
      std::vector<TimeLabel> labels = LabelsOf(ticks, step, dated, every, view, metrics);
      // Rather than a longer step, a label pushed in at an edge goes, unless
      // it tells a date.
      if (!ApartEnough(labels)) {
        std::erase_if(
            labels, [](const TimeLabel& label) { return label.pushedIn && label.date.isEmpty(); });
      }
      if (ApartEnough(labels)) {
        layout.stepMs = step * static_cast<std::int64_t>(every);
        layout.labels = std::move(labels);
        return layout;
      }
      if (!last) break;
    }
  }
  return layout;
}

}  // namespace volmira
