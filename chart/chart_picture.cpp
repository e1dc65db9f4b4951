/*
 * Lays out a chart picture from top to bottom as header lines, plot and readouts, then paints it
 * and saves it. ChartPictureSize and PaintChartPicture compute the same layout separately, so a
 * change to the margins or line counts must be made in both. SaveChartPicture picks the format
 * from the file name, sizes the canvas with the first and fills it with the second.
 */
#include "chart/chart_picture.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace volmira {

namespace {

constexpr int kPictureMargin = 8;
constexpr int kHeaderLines = 3;

}  // namespace

QSize ChartPictureSize(const ChartView& view, const QFont& font) {
  const int line = QFontMetrics(font).lineSpacing();
  const int header = kHeaderLines * line + 2 * kPictureMargin;
  const int footer = kInputCount * line + 2 * kPictureMargin;
  return {view.width(), header + view.height() + footer};
}

// Expects at most kHeaderLines header lines, since the plot's place is fixed: a fourth would run
// into it.
void PaintChartPicture(QPainter& painter, ChartView& view, const QFont& font,
                       const QStringList& header) {
  const QSize size = ChartPictureSize(view, font);
  const int line = QFontMetrics(font).lineSpacing();
  painter.fillRect(QRect(QPoint(0, 0), size), Qt::white);
  painter.setFont(font);
  painter.setPen(Qt::black);
  const QRect textRow(kPictureMargin, kPictureMargin, size.width() - 2 * kPictureMargin, line);
  for (int i = 0; i < header.size(); ++i) {
    // The title in bold, like a heading.
    QFont lineFont = font;
    lineFont.setBold(i == 0);
    painter.setFont(lineFont);
    painter.drawText(textRow.translated(0, i * line), Qt::AlignLeft | Qt::AlignVCenter, header[i]);
  }
  painter.setFont(font);
  const int plotTop = kHeaderLines * line + 2 * kPictureMargin;
  // Empty flags leave out the widget's window background and its children, so the white fill shows
  // wherever the view itself paints nothing.
  view.render(&painter, QPoint(0, plotTop), QRegion(), QWidget::RenderFlags());
  const int footerTop = plotTop + view.height() + kPictureMargin;
  for (int i = 0; i < kInputCount; ++i) {
    // textRow already starts one margin down, hence the subtraction. With 16-pixel lines and a
    // 300-pixel view, plotTop is 64 and footerTop 372; shifting by 364 puts the first readout at
    // 372.
    painter.drawText(textRow.translated(0, footerTop - kPictureMargin + i * line),
                     Qt::AlignLeft | Qt::AlignVCenter, view.ReadoutText(i));
  }
}

QString SaveChartPicture(const QString& path, ChartView& view, const QFont& font,
                         const QStringList& header, const ChartTexts& texts) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  const bool svg = suffix == QStringLiteral("svg");
  QByteArray format;
  if (suffix == QStringLiteral("png")) format = "PNG";
  if (suffix == QStringLiteral("jpg") || suffix == QStringLiteral("jpeg")) format = "JPEG";
  // Checked before the file is opened, so an unknown ending touches nothing on disk.
  if (format.isEmpty() && !svg) {
    return QString::fromUtf8(texts.pictureEnding.data(),
                             static_cast<qsizetype>(texts.pictureEnding.size()));
  }

  // Written aside and put in place once whole: a failed save leaves no half
  // picture, nor spoils one that was there.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return file.errorString();
  const QSize size = ChartPictureSize(view, font);
  if (svg) {
    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    // Needs a header with at least one line.
    generator.setTitle(header.constFirst());
    QPainter painter;
    if (!painter.begin(&generator)) return file.errorString();
    PaintChartPicture(painter, view, font, header);
    // Ending the painter makes the generator write the SVG to the file, so it must come before the
    // commit.
    painter.end();
  } else {
    // The pixels start uninitialized; the white fill in PaintChartPicture covers them all.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintChartPicture(painter, view, font, header);
    painter.end();
    QImageWriter writer(&file, format);
    if (!writer.write(image)) return writer.errorString();
  }
  if (!file.commit()) return file.errorString();
  return {};
}

}  // namespace volmira
