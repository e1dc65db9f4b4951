#pragma once

// Draws both inputs against time, from a SampleStore: in volts (0 to 5 V), or
// in the units a setup gives them (chart/chart_units.h), one value axis per
// unit. At most one min/max pair per pixel column and input, nothing in the
// columns of a gap or of a code without a value, and no line across one. In live mode the newest
// run sits at the right edge; the wheel or a drag moves back in time and stops following, Follow()
// goes back.

#include <QColor>
#include <QFont>
#include <QLine>
#include <QWidget>
#include <array>
#include <limits>
#include <optional>
#include <vector>

#include "chart/chart_texts.h"
#include "chart/chart_units.h"
#include "chart/time_axis.h"
#include "chartdata/alarm_marks.h"
#include "chartdata/column_cache.h"
#include "chartdata/sample_store.h"

class QTimer;

namespace volmira {

enum class ChartSpan { kOneMinute, kTenMinutes, kOneHour, kOneDay, kAll };

// Statistics of one input over the visible span, in its unit; empty without
// any value in view.
struct InputReadout {
  std::optional<double> latest;
  std::optional<double> min;
  std::optional<double> mean;
  std::optional<double> max;
};

class ChartView : public QWidget {
  Q_OBJECT

 public:
  // Input 1 blue, input 2 orange: told apart with the common forms of colour
  // blindness as well.
  static constexpr std::array<QRgb, 2> kInputColors{0xff1f5fbf, 0xffe07000};
  static constexpr QRgb kBackground = 0xffffffff;
  static constexpr QRgb kGrid = 0xffd8d8d8;
  // The alarms' lines: a raise in crimson, a clear in green, apart from the
  // inputs' blue and orange and from each other in lightness too.
  static constexpr QRgb kRaisedMark = 0xffc2185b;
  static constexpr QRgb kClearedMark = 0xff2e7d32;

  explicit ChartView(QWidget* parent = nullptr);

  // Not owned; it must outlive the view or be replaced first. Follows its
  // newest sample.
  void SetStore(const SampleStore* store);
  const SampleStore* Store() const { return store_; }
  // Call after samples were added to the store.
  void DataChanged();
  // The alarms' raises and clears, on the store's time axis; not owned, as
  // the store. A thin line across the plot at each, with the alarm's name
  // beside it where there is room; where several fall in one pixel column,
  // the line and the name are the latest's.
  void SetMarks(const AlarmMarks* marks);
  const AlarmMarks* Marks() const { return marks_; }
  // Call after marks were added.
  void MarksChanged();

  void SetSpan(ChartSpan span);
  ChartSpan Span() const { return span_; }
  bool Following() const { return following_; }
  void Follow();
  // Moves the view by `columns` pixel columns, back in time when positive.
  void ScrollBack(double columns);

  void SetTexts(const ChartTexts& texts);

  // How the inputs are named, scaled and shown; volts until set.
  void SetUnits(ChartUnits units);
  const ChartUnits& Units() const { return units_; }
  const ValueAxes& Axes() const { return axes_; }
  // The setup's name of the input, else the chart's own ("Input 1").
  QString InputName(int input) const;

  std::array<InputReadout, kInputCount> Readouts() const;
  // "Input 1: latest 2.510 V  min … mean … max …", in the input's unit and
  // decimals (three for volts), with the user's decimal separator.
  QString ReadoutText(int input) const;

  // The labels under the plot and the UTC offsets in view, as painted.
  TimeAxisLayout TimeAxis() const;
  // The wall-clock times of the left and right edges, ms since the epoch;
  // nothing when the store is empty.
  std::optional<std::pair<std::int64_t, std::int64_t>> VisibleWall() const;
  // "Local time (UTC+09:00)", as painted above the plot.
  QString ZoneText() const;
  // The visible span: "10 min", or for the whole of a recording its length,
  // "3 h 20 min".
  QString SpanText() const;
  // Span and readouts in one sentence, for screen readers: the chart's
  // accessible description. Kept in step at once when the span, the store,
  // the language or the position change, at most every few seconds when only
  // new runs came, so that a screen reader is not told at every run.
  QString Summary() const;

  // Where the curves go: one pixel column per column of the query.
  QRect PlotRect() const;
  // The pixel row of a value on the left axis: of a voltage without a
  // setup, 0 V on the bottom row of the plot.
  int RowOfVolts(double volts) const;
  // The pixel row of a value of an input, on its axis.
  int RowOf(int input, double value) const;

  QSize sizeHint() const override { return {800, 360}; }
  // Room for the legend and the zone above the plot.
  QSize minimumSizeHint() const override { return {360, 180}; }

 signals:
  void followingChanged(bool following);
  // The visible time span or what lies in it has changed.
  void viewChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Range {
    SampleTime t0 = 0;           // the left edge of the first column
    SampleTime columnWidth = 1;  // ms per pixel column
    int columns = 0;
    SampleTime End() const { return t0 + columnWidth * columns; }
  };
  Range VisibleRange() const;
  SampleTime SpanMs() const;
  void SetFollowing(bool following);
  void ClampEnd();
  void DrawAxes(QPainter& painter, const QRect& plot, const Range& range, const QRect& dirty) const;
  void DrawTimeAxis(QPainter& painter, const QRect& plot, const Range& range,
                    const QRect& dirty) const;
  void DrawLegend(QPainter& painter, const QRect& plot) const;
  void DrawValueAxis(QPainter& painter, const QRect& plot, const ValueAxis& axis, bool right,
                     const QRect& dirty) const;
  // The margins the value axes' labels need, again after a change of units
  // or font.
  void UpdateMargins();
  // The legend's words for an input: its name, with its unit when the axes
  // differ.
  QString LegendName(int input) const;
  void DrawCurves(QPainter& painter, const QRect& plot, const Range& range,
                  const QRect& dirty) const;
  void DrawMarks(QPainter& painter, const QRect& plot, const Range& range,
                 const QRect& dirty) const;
  // The columns of the paint, one more on each side of the plot, brought up
  // to date; what changed in them is added to what waits for a repaint.
  const std::vector<ColumnSummary>& PaintColumns(const Range& range) const;
  const TimeAxisLayout& AxisLayout(const QRect& plot, const Range& range) const;
  // After new runs: repaints what they changed, all of it when the view
  // moved.
  void RepaintChanged();
  int LegendWidth(const QFontMetrics& metrics) const;
  // Whether a text drawn in `rect` may reach into `dirty`: glyphs may stand
  // out of their rectangle by a pixel or two.
  static bool Reaches(const QRect& rect, const QRect& dirty);
  // "2.510 V": the input's decimals and unit; the user's decimal separator
  // is `point`.
  QString ValueText(int input, double value, const QString& point) const;
  QString NothingInView() const;
  QString PartText(int input, const std::optional<double>& value, const QString& point) const;
  TimeAxisView AxisView(const QRect& plot, const Range& range) const;
  void UpdateSummary();
  void UpdateSummaryLater();

  const SampleStore* store_ = nullptr;
  const AlarmMarks* marks_ = nullptr;
  ChartSpan span_ = ChartSpan::kTenMinutes;
  bool following_ = true;
  SampleTime end_ = 0;  // the right edge when not following
  const ChartTexts* texts_ = &kEnglishChartTexts;
  ChartUnits units_;
  ValueAxes axes_;
  int leftMargin_ = 0;
  int rightMargin_ = 0;
  std::optional<int> dragX_;
  SampleTime dragEnd_ = 0;
  // Kept from paint to paint: one summary per pixel column.
  mutable ColumnCache columns_;
  // The first of those columns changed since the last repaint asked for.
  static constexpr int kNothingChanged = std::numeric_limits<int>::max();
  mutable int unpaintedFrom_ = kNothingChanged;
  // Laying out the labels asks the time zone: done again only when the view
  // or the font changed.
  struct AxisCache {
    TimeAxisView view;
    QFont font;
    TimeAxisLayout layout;
  };
  mutable std::optional<AxisCache> axis_;
  // Those of the columns as they are; asked for by each readout line.
  mutable std::optional<std::array<InputReadout, kInputCount>> readouts_;
  // The labels of the last repaint of everything asked for.
  TimeAxisLayout shownAxis_;
  mutable std::vector<QLine> lines_;
  QTimer* summaryTimer_ = nullptr;
};

}  // namespace volmira
