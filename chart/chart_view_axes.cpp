// The view's value axes and legend: volts on the left without a setup; with
// one, an axis per unit, the second on the right.

#include <QEvent>
#include <QLocale>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "chart/chart_view.h"

namespace volmira {

namespace {

// The plot's margins without labels that need more: room for "5 V" on the
// left, for the last time label to stand out a little on the right.
constexpr int kLeftMargin = 40;
constexpr int kRightMargin = 12;
// Between a label and the plot, and the length of a right axis's ticks.
constexpr int kLabelGap = 6;
constexpr int kTick = 4;

int StepCount(const ValueAxis& axis) {
  return static_cast<int>(std::lround((axis.top - axis.bottom) / axis.step));
}

double TickValue(const ValueAxis& axis, int tick) {
  return axis.bottom + axis.step * tick;
}

// The top label carries the unit: "5 V", "300 °C".
QString TickText(const ValueAxis& axis, int tick, const QString& point) {
  QString text = NumberText(TickValue(axis, tick), axis.decimals, point);
  if (tick == StepCount(axis) && !axis.unit.isEmpty()) text += QLatin1Char(' ') + axis.unit;
  return text;
}

int WidestLabel(const ValueAxis& axis, const QFontMetrics& metrics) {
  const QString point = QLocale().decimalPoint();
  int widest = 0;
  for (int tick = 0; tick <= StepCount(axis); ++tick) {
    widest = std::max(widest, metrics.horizontalAdvance(TickText(axis, tick, point)));
  }
  return widest;
}

}  // namespace

void ChartView::UpdateMargins() {
  const QFontMetrics metrics = fontMetrics();
  leftMargin_ = std::max(kLeftMargin, WidestLabel(axes_.left, metrics) + 2 * kLabelGap);
  rightMargin_ = axes_.right
                     ? std::max(kRightMargin, WidestLabel(*axes_.right, metrics) + 2 * kLabelGap)
                     : kRightMargin;
}

void ChartView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::FontChange || event->type() == QEvent::LocaleChange) {
    UpdateMargins();
  }
  QWidget::changeEvent(event);
}

void ChartView::DrawAxes(QPainter& painter, const QRect& plot, const Range& range,
                         const QRect& dirty) const {
  painter.setPen(QColor::fromRgb(kGrid));
  for (int tick = 0; tick <= StepCount(axes_.left); ++tick) {
    const int y = RowOfVolts(TickValue(axes_.left, tick));
    painter.drawLine(plot.left(), y, plot.right(), y);
  }
  if (store_ != nullptr && !store_->Empty()) DrawTimeAxis(painter, plot, range, dirty);
  // The chart is drawn on white whatever the theme, like a sheet of paper.
  DrawValueAxis(painter, plot, axes_.left, false, dirty);
  if (axes_.right) DrawValueAxis(painter, plot, *axes_.right, true, dirty);
}

void ChartView::DrawValueAxis(QPainter& painter, const QRect& plot, const ValueAxis& axis,
                              bool right, const QRect& dirty) const {
  painter.setPen(Qt::black);
  const QFontMetrics metrics = painter.fontMetrics();
  const QString point = QLocale().decimalPoint();
  for (int tick = 0; tick <= StepCount(axis); ++tick) {
    const int y = RowOnAxis(axis, TickValue(axis, tick), plot.top(), plot.height());
    const QRect label =
        right ? QRect(plot.right() + kLabelGap, y - metrics.height() / 2,
                      width() - plot.right() - kLabelGap, metrics.height())
              : QRect(0, y - metrics.height() / 2, plot.left() - kLabelGap, metrics.height());
    if (!Reaches(label, dirty)) continue;
    // The grid belongs to the left axis; the right one has ticks of its own.
    if (right) painter.drawLine(plot.right() + 1, y, plot.right() + kTick, y);
    const QString text = TickText(axis, tick, point);
    if (right) {
      painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text);
    } else {
      painter.drawText(label, Qt::AlignRight | Qt::AlignVCenter, text);
    }
  }
}

QString ChartView::LegendName(int input) const {
  QString name = InputName(input);
  const QString& unit = units_.inputs[static_cast<std::size_t>(input)].unit;
  if (!axes_.right || unit.isEmpty()) return name;
  return name + QStringLiteral(" (") + unit + QLatin1Char(')');
}

int ChartView::LegendWidth(const QFontMetrics& metrics) const {
  int width = 0;
  for (int input = 0; input < kInputCount; ++input) {
    width += 24 + metrics.horizontalAdvance(LegendName(input)) + 24;
  }
  return width;
}

void ChartView::DrawLegend(QPainter& painter, const QRect& plot) const {
  const QFontMetrics metrics = painter.fontMetrics();
  int x = plot.left();
  const int y = (plot.top() - metrics.height()) / 2;
  for (std::size_t input = 0; input < kInputColors.size(); ++input) {
    painter.setPen(QPen(QColor::fromRgb(kInputColors[input]), 3));
    const int middle = y + metrics.height() / 2;
    painter.drawLine(x, middle, x + 18, middle);
    x += 24;
    painter.setPen(Qt::black);
    const QString name = LegendName(static_cast<int>(input));
    painter.drawText(QRect(x, y, metrics.horizontalAdvance(name) + 2, metrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, name);
    x += metrics.horizontalAdvance(name) + 24;
  }
}

}  // namespace volmira
