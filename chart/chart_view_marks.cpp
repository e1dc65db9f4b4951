// The alarms' raises and clears drawn across the plot: one line per pixel
// column at most, and the alarm's name beside it where the next line leaves
// room. Only the marks in view are looked up, column by column, so that a
// paint costs the same with ten marks or ten thousand.

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

#include "chart/chart_view.h"

namespace volmira {

namespace {

// A name beside its line takes at most this much of the plot, gap included.
constexpr int kMaxLabelWidth = 160;
constexpr int kLabelGap = 3;
// Shorter than this once elided, a name is left out.
constexpr int kMinLabelWidth = 16;
constexpr double kLabelScale = 0.85;

}  // namespace

void ChartView::SetMarks(const AlarmMarks* marks) {
  marks_ = marks;
  update();
}

void ChartView::MarksChanged() {
  // Marks come seldom: the whole view is repainted, names beside older lines
  // included.
  update();
}

void ChartView::DrawMarks(QPainter& painter, const QRect& plot, const Range& range,
                          const QRect& dirty) const {
  if (marks_ == nullptr || marks_->Empty()) return;
  const auto timeOf = [&](int x) { return range.t0 + (x - plot.left()) * range.columnWidth; };
  // A name may reach into what is repainted from a line left of it.
  const int fromX = std::max(plot.left(), dirty.left() - kMaxLabelWidth);
  const int toX = std::min(plot.right(), dirty.right());
  if (fromX > toX) return;
  const SampleTime end = range.End();
  AlarmMarks::Iterator mark = marks_->Between(timeOf(fromX), end).first;
  const AlarmMarks::Iterator last = marks_->Between(timeOf(fromX), end).second;

  painter.save();
  painter.setClipRect(plot.intersected(dirty));
  QFont labelFont = painter.font();
  labelFont.setPointSizeF(labelFont.pointSizeF() * kLabelScale);
  painter.setFont(labelFont);
  const QFontMetrics metrics(labelFont);
  while (mark != last) {
    const auto column = static_cast<int>((mark->time - range.t0) / range.columnWidth);
    const int x = plot.left() + column;
    if (x > toX) break;
    // The latest mark of the column speaks for it.
    const AlarmMarks::Iterator next = marks_->Between(timeOf(x + 1), end).first;
    const ChartMark& shown = *std::prev(next);
    const QColor colour = QColor::fromRgb(shown.raised ? kRaisedMark : kClearedMark);
    painter.setPen(QPen(colour, 0));
    painter.drawLine(x, plot.top(), x, plot.bottom());

    const int nextX =
        next == last ? plot.right() + 1
                     : plot.left() + static_cast<int>((next->time - range.t0) / range.columnWidth);
    const int room = std::min(nextX - x, kMaxLabelWidth) - 2 * kLabelGap;
    if (room >= kMinLabelWidth) {
      const QString name =
          metrics.elidedText(QString::fromStdString(shown.name), Qt::ElideRight, room);
      if (metrics.horizontalAdvance(name) >= kMinLabelWidth) {
        painter.drawText(QRect(x + kLabelGap, plot.top() + 1, room, metrics.height()),
                         Qt::AlignLeft | Qt::AlignTop, name);
      }
    }
    mark = next;
  }
  painter.restore();
}

}  // namespace volmira
