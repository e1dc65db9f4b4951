#pragma once

// The picture of what a chart view shows, to stand alone in a report: a
// header (the source, the time range and its zone, the span), the plot, and
// the readouts, on white.

#include <QFont>
#include <QSize>
#include <QString>
#include <QStringList>

#include "chart/chart_texts.h"
#include "chart/chart_view.h"

class QPainter;

namespace volmira {

// The header takes a line for each of its three lines, the readouts one each,
// in `font`; the plot is the view's size.
QSize ChartPictureSize(const ChartView& view, const QFont& font);
void PaintChartPicture(QPainter& painter, ChartView& view, const QFont& font,
                       const QStringList& header);

// Saved as PNG, JPEG or SVG after the name's ending; returns why it could not
// be, in the language of `texts`, or nothing when saved. A failed save leaves
// what was at `path`.
QString SaveChartPicture(const QString& path, ChartView& view, const QFont& font,
                         const QStringList& header, const ChartTexts& texts);

}  // namespace volmira
