// The view's readouts and words: the figures of the span in view, the readout
// lines, the span and the summary read out to screen readers.

#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <optional>
#include <utility>

#include "chart/chart_view.h"

namespace volmira {

namespace {

// A string_view need not end in a zero byte, so the size is passed along with the pointer.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Gives latest, minimum, mean and maximum of each input over the span in view. The figures are
// worked out once from the painted columns and kept in readouts_, which later calls return for as
// long as it is set. Without a store, or with an empty one, every figure stays empty and nothing
// is kept.
std::array<InputReadout, kInputCount> ChartView::Readouts() const {
  std::array<InputReadout, kInputCount> readouts{};
  if (store_ == nullptr || store_->Empty()) return readouts;
  const std::vector<ColumnSummary>& columns = PaintColumns(VisibleRange());
  if (readouts_) return *readouts_;
  // Those of the plot, without the one more on each side; column by column,
  // so that codes without a value in one leave the others' figures alone.
  std::array<double, kInputCount> sums{};
  // Kept per input, since a column may have values for one input and none for the other.
  std::array<double, kInputCount> counts{};
  // Written as c + 1 < size so that an empty vector does not wrap round below zero. With five
  // columns, 1, 2 and 3 are counted.
  for (std::size_t c = 1; c + 1 < columns.size(); ++c) {
    const ColumnSummary& column = columns[c];
    if (!column.HasData()) continue;
    for (std::size_t i = 0; i < readouts.size(); ++i) {
      const InputUnits& units = units_.inputs[i];
      const ColumnSummary::Input& input = column.inputs[i];
      const std::optional<std::pair<double, double>> span =
          Extremes(units.values, units.monotonic, input);
      InputReadout& readout = readouts[i];
      // Set before the test of span, so the newest column with data decides. If its last code has
      // no value, latest is empty even where older columns had one.
      readout.latest = units.values[input.last];
      if (!span) continue;
      readout.min = std::min(readout.min.value_or(span->first), span->first);
      readout.max = std::max(readout.max.value_or(span->second), span->second);
      // A column whose extreme codes have no value has its mean of those
      // that do.
      const std::optional<double> mean =
          units.values[input.min] && units.values[input.max]
              ? MeanValue(units.values, column, i)
              : std::optional<double>((span->first + span->second) / 2);
      // Each column weighs by its count: a mean of 2 over 3 and a mean of 4 over 1 give (6 + 4) /
      // 4 = 2.5, not 3.
      sums[i] += mean.value_or(0) * column.count;
      counts[i] += column.count;
    }
  }
  for (std::size_t i = 0; i < readouts.size(); ++i) {
    // An input that had no value in any column keeps an empty mean, and nothing is divided by
    // zero.
    if (counts[i] > 0) readouts[i].mean = sums[i] / counts[i];
  }
  readouts_ = readouts;
  return readouts;
}

// The input is used as an index unchecked, so the caller must keep it from 0 to kInputCount - 1.
QString ChartView::ValueText(int input, double value, const QString& point) const {
  const InputUnits& units = units_.inputs[static_cast<std::size_t>(input)];
  const QString text = NumberText(value, units.decimals, point);
  return units.unit.isEmpty() ? text : text + QLatin1Char(' ') + units.unit;
}

// The plain wording needs both inputs in volts. One input in another unit is enough for the other
// wording, whichever input is asked about.
QString ChartView::NothingInView() const {
  return FromUtf8(units_.inputs[0].unit == QStringLiteral("V") &&
                          units_.inputs[1].unit == QStringLiteral("V")
                      ? texts_->nothingInView
                      : texts_->noValueInView);
}

// A part of a readout the codes in view give no value for.
QString ChartView::PartText(int input, const std::optional<double>& value,
                            const QString& point) const {
  return value ? ValueText(input, *value, point) : QStringLiteral("\u2014");
}

// Fixed spans have their name in the texts; only the whole recording is measured and spelled out.
QString ChartView::SpanText() const {
  if (span_ != ChartSpan::kAll) return FromUtf8(texts_->spans[static_cast<std::size_t>(span_)]);
  // The two largest units, rounded down: "2 d 3 h", "3 h 20 min", "45 s".
  const std::array<std::pair<std::int64_t, QString>, 4> units{{
      {86'400'000, FromUtf8(texts_->days)},
      {3'600'000, QStringLiteral("%1 h")},
      {60'000, QStringLiteral("%1 min")},
      {1'000, QStringLiteral("%1 s")},
  }};
  // For 90,061,000 ms: 1 day leaves 3,661,000, then 1 hour makes two parts and the loop ends with
  // "1 d 1 h".
  std::int64_t rest = SpanMs();
  QStringList parts;
  for (const auto& [ms, format] : units) {
    const std::int64_t count = rest / ms;
    rest %= ms;
    if (count > 0) {
      parts.append(format.arg(count));
    } else if (!parts.isEmpty()) {
      break;  // "1 d", not "1 d 5 min"
    }
    if (parts.size() == 2) break;
  }
  // Less than a second fills no unit and gives an empty string.
  return parts.join(QLatin1Char(' '));
}

QString ChartView::Summary() const {
  const std::array<InputReadout, kInputCount> readouts = Readouts();
  const QString point = QLocale().decimalPoint();
  const QString colon = texts_ == &kFrenchChartTexts ? QStringLiteral(" : ") : QStringLiteral(": ");
  QString summary = FromUtf8(texts_->summarySpan).arg(SpanText()) + QLatin1Char('.');
  for (std::size_t i = 0; i < readouts.size(); ++i) {
    const InputReadout& readout = readouts[i];
    const int input = static_cast<int>(i);
    summary += QLatin1Char(' ') + InputName(input) + colon;
    // The minimum tells whether the input had any value at all. The latest cannot, as it may be
    // empty beside a valid minimum.
    if (!readout.min) {
      summary += NothingInView() + QLatin1Char('.');
      continue;
    }
    summary += FromUtf8(texts_->latest) + QLatin1Char(' ') +
               PartText(input, readout.latest, point) + QStringLiteral(", ") +
               FromUtf8(texts_->minimum) + QLatin1Char(' ') + PartText(input, readout.min, point) +
               QStringLiteral(", ") + FromUtf8(texts_->mean) + QLatin1Char(' ') +
               PartText(input, readout.mean, point) + QStringLiteral(", ") +
               FromUtf8(texts_->maximum) + QLatin1Char(' ') + PartText(input, readout.max, point) +
               QLatin1Char('.');
  }
  return summary;
}

// An input out of range is clamped, not refused: -1 reads as the first input.
QString ChartView::ReadoutText(int input) const {
  const auto index = static_cast<std::size_t>(std::clamp(input, 0, kInputCount - 1));
  const InputReadout readout = Readouts()[index];
  const int in = static_cast<int>(index);
  QString text = InputName(in);
  // French puts a space before the colon.
  text += texts_ == &kFrenchChartTexts ? QStringLiteral(" : ") : QStringLiteral(": ");
  if (!readout.min) return text + NothingInView();
  const QString point = QLocale().decimalPoint();
  const QString gap = QStringLiteral("   ");
  return text + FromUtf8(texts_->latest) + QLatin1Char(' ') + PartText(in, readout.latest, point) +
         gap + FromUtf8(texts_->minimum) + QLatin1Char(' ') + PartText(in, readout.min, point) +
         gap + FromUtf8(texts_->mean) + QLatin1Char(' ') + PartText(in, readout.mean, point) + gap +
         FromUtf8(texts_->maximum) + QLatin1Char(' ') + PartText(in, readout.max, point);
}

}  // namespace volmira
