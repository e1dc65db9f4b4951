/*
 * Plots stored samples against time, one summary per pixel column, and repaints just the changed
 * strip when new runs leave the view in place. VisibleRange works out the visible time on each
 * call, from the newest sample while following and from end_ otherwise; painting and scrolling
 * both start from it. DataChanged refreshes the cached columns, compares the label layout with the
 * one last shown and asks for a strip or a full repaint. paintEvent draws from the same caches,
 * which the const drawing methods fill as needed. Changes of span, position, units, texts or store
 * repaint everything and emit viewChanged.
 */
#include "chart/chart_view.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace volmira {

namespace {

using namespace std::chrono_literals;

constexpr int kTopMargin = 26;
// Below the plot: two lines of labels, the time and under it the date.
constexpr int kAxisLabelTop = 4;
constexpr int kAxisLabelLines = 2;
// One notch of the wheel moves a tenth of the span.
constexpr double kColumnsPerNotchFraction = 0.1;
// New runs alone update the accessible description at most this often.
constexpr int kSummaryIntervalMs = 5000;

// The length is passed along because a string_view need not end in a zero byte.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Integer division rounds toward zero, so a negative time can land above itself and is then taken
// down one more width: -7 with width 5 gives -5 first, then -10. The width must not be zero;
// VisibleRange keeps it at 1 or more.
SampleTime FloorTo(SampleTime time, SampleTime width) {
  const SampleTime floor = time / width * width;
  return floor > time ? floor - width : floor;
}

int PlotRow(const ValueAxis& axis, double value, const QRect& plot) {
  return RowOnAxis(axis, value, plot.top(), plot.height());
}

}  // namespace

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("chartView"));
  // Qt no longer clears the background before a paint, so paintEvent has to fill all it is asked
  // to redraw.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMouseTracking(false);
  setCursor(Qt::OpenHandCursor);
  // The order counts: the axes are made from the units, and the margins are measured on the axes'
  // labels.
  units_ = VoltUnits();
  axes_ = AxesOf(units_);
  UpdateMargins();
  summaryTimer_ = new QTimer(this);
  summaryTimer_->setSingleShot(true);
  summaryTimer_->setInterval(kSummaryIntervalMs);
  connect(summaryTimer_, &QTimer::timeout, this, &ChartView::UpdateSummary);
  setAccessibleName(FromUtf8(texts_->chartName));
  // Only once the timer exists, since UpdateSummary begins by stopping it.
  UpdateSummary();
}

// Stopping the timer drops an update still waiting, which this one makes needless. An unchanged
// text is not set again.
void ChartView::UpdateSummary() {
  summaryTimer_->stop();
  const QString summary = Summary();
  if (summary != accessibleDescription()) setAccessibleDescription(summary);
}

// A running timer is left alone. Restarting it at each call would put the update off for as long
// as runs came faster than the interval.
void ChartView::UpdateSummaryLater() {
  if (!summaryTimer_->isActive()) summaryTimer_->start();
}

void ChartView::SetStore(const SampleStore* store) {
  store_ = store;
  // An end_ held for the previous store means nothing on the new one's time axis, so the view goes
  // back to following.
  SetFollowing(true);
  update();
  UpdateSummary();
  emit viewChanged();
}

void ChartView::DataChanged() {
  // While following, the right edge comes from the newest sample and end_ is not read; a held
  // position is checked against the store's present ends.
  if (!following_) ClampEnd();
  RepaintChanged();
  UpdateSummaryLater();
  emit viewChanged();
}

void ChartView::SetSpan(ChartSpan span) {
  if (span == span_) return;
  span_ = span;
  // A view scrolled back keeps its right edge, but the limits depend on the column width, which
  // the new span changes.
  if (!following_) ClampEnd();
  update();
  UpdateSummary();
  emit viewChanged();
}

void ChartView::Follow() {
  SetFollowing(true);
  update();
  UpdateSummary();
  emit viewChanged();
}

void ChartView::SetFollowing(bool following) {
  if (following == following_) return;
  following_ = following;
  emit followingChanged(following_);
}

// Works from the edge now in view, not from end_, which is stale while following. Fractions of a
// column count, rounded to whole milliseconds. Scrolling forward to the newest run does not resume
// following.
void ChartView::ScrollBack(double columns) {
  if (store_ == nullptr || store_->Empty() || columns == 0) return;
  const Range range = VisibleRange();
  const auto shift =
      static_cast<SampleTime>(std::llround(columns * static_cast<double>(range.columnWidth)));
  if (shift <= 0 && following_) return;  // already at the newest run
  end_ = range.End() - shift;
  // end_ is already set here, because this emits followingChanged and VisibleRange reads end_ from
  // now on.
  SetFollowing(false);
  ClampEnd();
  update();
  // A drag scrolls at every move of the mouse.
  UpdateSummaryLater();
  emit viewChanged();
}

void ChartView::ClampEnd() {
  if (store_ == nullptr || store_->Empty()) return;
  // The newest run at the right edge at the latest; some of the oldest in
  // view at the earliest.
  const Range range = VisibleRange();
  end_ = std::clamp(end_, store_->Oldest() + range.columnWidth, store_->Newest() + 1);
}

void ChartView::SetTexts(const ChartTexts& texts) {
  texts_ = &texts;
  setAccessibleName(FromUtf8(texts_->chartName));
  update();
  UpdateSummary();
  emit viewChanged();
}

void ChartView::SetUnits(ChartUnits units) {
  units_ = std::move(units);
  axes_ = AxesOf(units_);
  UpdateMargins();
  // The cached statistics are in the old units.
  readouts_.reset();
  update();
  UpdateSummary();
  emit viewChanged();
}

QString ChartView::InputName(int input) const {
  const auto index = static_cast<std::size_t>(std::clamp(input, 0, kInputCount - 1));
  const QString& name = units_.inputs[index].name;
  return name.isEmpty() ? FromUtf8(texts_->inputs[index]) : name;
}

// Both corners are inclusive, hence the -1. A widget 800 wide with margins of 40 and 12 gets
// columns 40 to 787, a plot 748 pixels wide.
QRect ChartView::PlotRect() const {
  return QRect(QPoint(leftMargin_, kTopMargin),
               QPoint(width() - 1 - rightMargin_,
                      height() - 1 - kAxisLabelTop - kAxisLabelLines * fontMetrics().height()));
}

int ChartView::RowOfVolts(double volts) const {
  return PlotRow(axes_.left, volts, PlotRect());
}

int ChartView::RowOf(int input, double value) const {
  const auto index = static_cast<std::size_t>(std::clamp(input, 0, kInputCount - 1));
  return PlotRow(axes_.axisOf[index] == 0 ? axes_.left : axes_.right.value_or(axes_.left), value,
                 PlotRect());
}

SampleTime ChartView::SpanMs() const {
  switch (span_) {
    case ChartSpan::kOneMinute:
      return std::chrono::milliseconds(1min).count();
    case ChartSpan::kTenMinutes:
      return std::chrono::milliseconds(10min).count();
    case ChartSpan::kOneHour:
      return std::chrono::milliseconds(1h).count();
    case ChartSpan::kOneDay:
      return std::chrono::milliseconds(24h).count();
    case ChartSpan::kAll:
      break;
  }
  if (store_ == nullptr || store_->Empty()) return std::chrono::milliseconds(1min).count();
  // The 1 counts the newest sample's own millisecond: samples from 0 to 90000 span 90001 ms. Short
  // recordings are shown as a full minute.
  return std::max<SampleTime>(store_->Newest() + 1 - store_->Oldest(),
                              std::chrono::milliseconds(1min).count());
}

ChartView::Range ChartView::VisibleRange() const {
  Range range;
  range.columns = std::max(PlotRect().width(), 1);
  // Whole milliseconds per column, so that column edges fall on sample times.
  range.columnWidth = std::max<SampleTime>(1, (SpanMs() + range.columns - 1) / range.columns);
  SampleTime end = end_;
  if (following_ || store_ == nullptr) {
    // The right edge on a whole number of columns: a new run then changes
    // the newest column alone, or moves the view by whole columns.
    end = store_ != nullptr && !store_->Empty()
              ? FloorTo(store_->Newest(), range.columnWidth) + range.columnWidth
              : 0;
  }
  // The whole recording fits, its start at the left edge.
  if (span_ == ChartSpan::kAll && following_ && store_ != nullptr && !store_->Empty()) {
    // The width was rounded up, so this edge lies past the newest sample; columns left over at the
    // right stay blank.
    end = store_->Oldest() + range.columnWidth * range.columns;
  }
  range.t0 = end - range.columnWidth * range.columns;
  return range;
}

// Needs a store; callers check for one first. Column 0 lies just left of the plot, so column i is
// drawn at plot.left() + i - 1. The lowest changed index is kept across calls until a repaint
// takes it over, and a change in any column also drops the cached statistics.
const std::vector<ColumnSummary>& ChartView::PaintColumns(const Range& range) const {
  const int first =
      columns_.Refresh(*store_, range.t0 - range.columnWidth, range.columnWidth, range.columns + 2);
  unpaintedFrom_ = std::min(unpaintedFrom_, first);
  if (first < range.columns + 2) readouts_.reset();
  return columns_.Columns();
}

const TimeAxisLayout& ChartView::AxisLayout(const QRect& plot, const Range& range) const {
  const TimeAxisView view = AxisView(plot, range);
  if (!axis_ || axis_->view != view || axis_->font != font()) {
    axis_ = AxisCache{view, font(), LayOutTimeAxis(view, fontMetrics())};
  }
  return axis_->layout;
}

void ChartView::RepaintChanged() {
  if (store_ == nullptr || store_->Empty()) {
    update();
    return;
  }
  const QRect plot = PlotRect();
  const Range range = VisibleRange();
  PaintColumns(range);
  // Taken over and cleared in one step: the update asked for below covers these columns.
  const int first = std::exchange(unpaintedFrom_, kNothingChanged);
  const TimeAxisLayout& axis = AxisLayout(plot, range);
  // A change in the column left of the plot, or other labels, means that the picture as a whole is
  // out of date.
  if (first <= 0 || axis != shownAxis_) {
    shownAxis_ = axis;
    update();
    return;
  }
  if (first == kNothingChanged) return;
  // A line joins a column to the previous one with data, however far left.
  const std::vector<ColumnSummary>& columns = columns_.Columns();
  // If column 500 changed and 499 and 498 are empty, the search stops at 497 and the strip starts
  // at plot.left() + 496. A gap ends the search too, as no line crosses it.
  int from = first - 1;
  while (from > 0 && !columns[static_cast<std::size_t>(from)].HasData() &&
         !columns[static_cast<std::size_t>(from)].IsGap()) {
    --from;
  }
  update(QRect(QPoint(plot.left() + from - 1, plot.top()), plot.bottomRight()));
}

void ChartView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // New runs repaint the columns they changed alone; the rest stays as drawn.
  const QRect dirty = event->rect();
  painter.fillRect(dirty, QColor::fromRgb(kBackground));
  const QRect plot = PlotRect();
  const Range range = VisibleRange();
  DrawAxes(painter, plot, range, dirty);
  if (dirty.top() < plot.top()) DrawLegend(painter, plot);
  // Returns before the curves, which read the store without a check.
  if (store_ == nullptr || store_->Empty()) {
    painter.setPen(Qt::gray);
    painter.drawText(plot, Qt::AlignCenter, FromUtf8(texts_->noRuns));
    return;
  }
  // Under the curves, which stay whole across them.
  DrawMarks(painter, plot, range, dirty);
  DrawCurves(painter, plot, range, dirty);
  // Only a full paint settles all that waits. After a partial one, changed columns outside the
  // strip must stay noted, or they would keep their old picture.
  if (dirty.contains(rect())) {
    unpaintedFrom_ = kNothingChanged;
    shownAxis_ = AxisLayout(plot, range);
  }
}

void ChartView::DrawCurves(QPainter& painter, const QRect& plot, const Range& range,
                           const QRect& dirty) const {
  const std::vector<ColumnSummary>& columns = PaintColumns(range);
  const int n = static_cast<int>(columns.size());
  // Cuts off the extra column on each side. The clip is not lifted, so the curves have to come
  // last in paintEvent.
  painter.setClipRect(plot.intersected(dirty));
  // Lines wholly left or right of what is repainted are left out.
  const auto inDirty = [&](int left, int right) {
    return right >= dirty.left() && left <= dirty.right();
  };
  std::array<std::optional<int>, 256> rows{};
  for (std::size_t input = 0; input < kInputColors.size(); ++input) {
    const InputUnits& units = units_.inputs[input];
    // An input put on the second axis requires that axes_.right is set.
    const ValueAxis& axis = axes_.axisOf[input] == 0 ? axes_.left : *axes_.right;
    // Each code's pixel row is worked out once per input, so the loop over the columns only looks
    // rows up.
    for (std::size_t code = 0; code < rows.size(); ++code) {
      rows[code].reset();
      if (units.values[code]) rows[code] = PlotRow(axis, *units.values[code], plot);
    }
    lines_.clear();
    int previousX = 0;
    int previousRow = 0;
    bool connected = false;  // the previous column with data may be joined
    for (int i = 0; i < n; ++i) {
      const ColumnSummary& column = columns[static_cast<std::size_t>(i)];
      if (column.IsGap()) {
        connected = false;
        continue;
      }
      // An empty column leaves `connected` as it is, so the line runs on to the next column with
      // data.
      if (!column.HasData()) continue;
      // One column more on each side, so that the line runs on to the
      // samples just out of view instead of stopping short of the edges.
      const int x = plot.left() + i - 1;
      const ColumnSummary::Input& values = column.inputs[input];
      const std::optional<std::pair<int, int>> span = Extremes(rows, units.monotonic, values);
      // Codes without a value break the line as a gap does.
      if (!span) {
        connected = false;
        continue;
      }
      const std::optional<int>& first = rows[values.first];
      if (connected && first && !column.gapBefore && inDirty(previousX, x)) {
        lines_.emplace_back(previousX, previousRow, x, *first);
      }
      if (inDirty(x, x)) lines_.emplace_back(x, span->second, x, span->first);
      // Kept up for columns outside the repainted strip as well, so that a line entering it starts
      // at the right point.
      previousX = x;
      const std::optional<int>& last = rows[values.last];
      // The 0 is never drawn from: without a last value `connected` turns false.
      previousRow = last.value_or(0);
      connected = !column.gapAfter && last.has_value();
    }
    const QColor colour = QColor::fromRgb(kInputColors[input]);
    painter.setPen(QPen(colour, 0));
    painter.drawLines(lines_.data(), static_cast<int>(lines_.size()));
  }
}

bool ChartView::Reaches(const QRect& rect, const QRect& dirty) {
  constexpr int kInkMargin = 3;
  return rect.adjusted(-kInkMargin, -kInkMargin, kInkMargin, kInkMargin).intersects(dirty);
}

TimeAxisView ChartView::AxisView(const QRect& plot, const Range& range) const {
  TimeAxisView axis;
  // The store's newest sample dates the whole view.
  axis.wallStartMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         store_->WallAt(range.t0).time_since_epoch())
                         .count();
  axis.msPerColumn = range.columnWidth;
  axis.columns = range.columns;
  axis.left = plot.left();
  axis.width = width();
  axis.top = plot.bottom() + kAxisLabelTop;
  return axis;
}

TimeAxisLayout ChartView::TimeAxis() const {
  if (store_ == nullptr || store_->Empty()) return {};
  return AxisLayout(PlotRect(), VisibleRange());
}

std::optional<std::pair<std::int64_t, std::int64_t>> ChartView::VisibleWall() const {
  if (store_ == nullptr || store_->Empty()) return std::nullopt;
  const TimeAxisView axis = AxisView(PlotRect(), VisibleRange());
  return std::pair{axis.wallStartMs, axis.wallStartMs + axis.msPerColumn * axis.columns};
}

QString ChartView::ZoneText() const {
  const TimeAxisLayout axis = TimeAxis();
  if (axis.zone.isEmpty()) return {};
  return FromUtf8(texts_->zoneCaption).arg(axis.zone);
}

void ChartView::DrawTimeAxis(QPainter& painter, const QRect& plot, const Range& range,
                             const QRect& dirty) const {
  const TimeAxisLayout& axis = AxisLayout(plot, range);
  const QFontMetrics metrics = painter.fontMetrics();
  for (const TimeLabel& label : axis.labels) {
    painter.setPen(QColor::fromRgb(kGrid));
    painter.drawLine(label.x, plot.top(), label.x, plot.bottom());
    // Laying out text is skipped where it cannot show; the grid line above is left to the
    // painter's own clipping.
    if (!Reaches(label.rect, dirty)) continue;
    painter.setPen(Qt::black);
    const QString text = label.time.isEmpty()   ? label.date
                         : label.date.isEmpty() ? label.time
                                                : label.time + QLatin1Char('\n') + label.date;
    painter.drawText(label.rect, Qt::AlignHCenter | Qt::AlignTop, text);
  }
  // Which local time the labels are in, at the right above the plot.
  const QRect zoneRect(plot.left(), (plot.top() - metrics.height()) / 2, plot.width(),
                       metrics.height());
  if (!Reaches(zoneRect, dirty)) return;
  const QString zone = FromUtf8(texts_->zoneCaption).arg(axis.zone);
  // The full caption is used only if it fits beside the legend: with a plot of 748 and a legend of
  // 200 pixels, up to 548. Otherwise the bare zone is drawn.
  painter.drawText(
      zoneRect, Qt::AlignRight | Qt::AlignVCenter,
      metrics.horizontalAdvance(zone) <= plot.width() - LegendWidth(metrics) ? zone : axis.zone);
}

void ChartView::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // Still in Qt's angle units, 120 to a usual notch. On 748 columns one notch scrolls 74.8
  // columns, and finer devices send smaller steps.
  const int notches = delta.y() != 0 ? delta.y() : delta.x();
  if (notches == 0) return;
  // Up (or left) goes back in time.
  ScrollBack(notches / 120.0 * kColumnsPerNotchFraction * VisibleRange().columns);
  event->accept();
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragX_ = qRound(event->position().x());
  // The edge is noted as it was at the press, so each move is measured from there and rounding
  // does not add up over a long drag.
  dragEnd_ = VisibleRange().End();
  setCursor(Qt::ClosedHandCursor);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragX_) return;
  // Dragging to the right pulls older runs into view.
  const int moved = qRound(event->position().x()) - *dragX_;
  // Moved 50 pixels right at 803 ms per column, the edge should lie 40150 ms before where the drag
  // began. ScrollBack gets only what is still missing from the present edge, and it does the
  // clamping.
  const SampleTime wanted = dragEnd_ - moved * VisibleRange().columnWidth;
  const SampleTime now = VisibleRange().End();
  if (wanted == now) return;
  ScrollBack(static_cast<double>(now - wanted) / static_cast<double>(VisibleRange().columnWidth));
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  dragX_.reset();
  setCursor(Qt::OpenHandCursor);
}

}  // namespace volmira
