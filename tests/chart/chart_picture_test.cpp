// Pictures of the chart saved through an injected file dialog: the plot as
// shown under its header, in the format the name asks.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QImage>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "chart/chart_window.h"
#include "tests/chart/chart_window_fixture.h"
#include "tests/support/recording_rows.h"

namespace volmira {

using test::ActionOf;
using test::kHead;
using test::Rows;
using test::Run;
using test::ShowChartWindow;
using test::WriteFile;

// Each test drives a fresh, shown ChartWindow and judges the saved picture by reading it back from
// a temporary folder. Saving goes through the save action with an injected dialog, or straight
// through SavePictureTo. The result is then checked as pixels, as SVG text or as the first bytes
// of the file. The header test also sets the process's time zone, which cleanup takes back after
// every test.
class ChartPictureTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(ShowChartWindow(window_)); }
  void cleanup() {
    window_.reset();
    // Undone here and not in the test, since a failing QVERIFY or QCOMPARE returns at once and
    // would leave the zone set for the tests that follow.
    unsetenv("TZ");
    tzset();
  }

  void savesThePictureAsShown() {
    for (int s = 0; s < 120; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    QTemporaryDir dir;
    window_->SetSaveDialog([&](QWidget*, const QString&, const QString&) {
      return dir.filePath("chart");  // no suffix given: .png is added
    });
    ActionOf(*window_, "savePictureAction")->trigger();
    const QImage saved(dir.filePath("chart.png"), "PNG");
    QVERIFY(!saved.isNull());
    // Images of different pixel formats do not compare equal, so the grab is brought to the format
    // the file was read in.
    const QImage shown = window_->View()->grab().toImage().convertToFormat(saved.format());
    // The plot as shown, between the header and the readouts, both written.
    QCOMPARE(saved.width(), shown.width());
    std::optional<int> plotTop;
    // Slides a frame of the plot's height down the picture and keeps the first offset where every
    // pixel matches. A plot of 400 rows in a picture of 500 would be tried at 0 to 100; with no
    // match plotTop stays empty.
    for (int y = 0; y + shown.height() <= saved.height() && !plotTop; ++y) {
      if (saved.copy(0, y, shown.width(), shown.height()) == shown) plotTop = y;
    }
    QVERIFY(plotTop.has_value());
    const auto hasInk = [&](int top, int bottom) {
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < saved.width(); ++x) {
          if (qGray(saved.pixel(x, y)) < 96) return true;
        }
      }
      return false;
    };
    // An empty range of rows has no ink, so these two checks also prove that there is room above
    // and below the plot.
    QVERIFY(*plotTop > 0 && hasInk(0, *plotTop));
    QVERIFY(hasInk(*plotTop + shown.height(), saved.height()));
  }

  // What the header says, the source first: the file's name or live.
  void thePictureHeaderStandsAlone() {
    // POSIX counts the offset westwards, so JST-9 is UTC+9 and 04:00:00Z reads 13:00:00.
    setenv("TZ", "JST-9", 1);
    tzset();
    QTemporaryDir dir;
    const QString path = WriteFile(dir.filePath("runs.csv"), kHead + Rows(120));
    QVERIFY(window_->LoadRecording(path));
    const QStringList header{"runs.csv",
                             "2026-12-16 13:00:00 to 2026-12-16 13:01:59, local time (UTC+09:00)",
                             "Span 1 min 59 s"};
    QCOMPARE(window_->PictureHeader(), header);
    window_->SetFrench(true);
    QCOMPARE(window_->PictureHeader().at(1),
             "du 2026-12-16 13:00:00 au 2026-12-16 13:01:59, heure locale (UTC+09:00)");
    QCOMPARE(window_->PictureHeader().at(2), "Dur\u00e9e 1 min 59 s");
    window_->ShowLive();
    QCOMPARE(window_->PictureHeader().at(0), "En direct");

    // In the SVG, where text stays text.
    window_->SetFrench(false);
    // The expected lines are the English ones of the recording, so both the language and the
    // source are put back first.
    QVERIFY(window_->LoadRecording(path));
    QCOMPARE(window_->SavePictureTo(dir.filePath("chart.svg")), QString());
    QFile svg(dir.filePath("chart.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    for (const QString& line : header) QVERIFY2(text.contains(line.toUtf8()), qPrintable(line));
  }

  void savesTheFormatTheNameAsks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "chart.png" << QByteArray("\x89PNG\r\n\x1a\n");
    QTest::newRow("jpg") << "chart.jpg" << QByteArray("\xff\xd8\xff");
    QTest::newRow("JPEG") << "chart.JPEG" << QByteArray("\xff\xd8\xff");
    QTest::newRow("svg") << "chart.svg" << QByteArray("<?xml");
  }
  void savesTheFormatTheNameAsks() {
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    for (int s = 0; s < 60; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    QTemporaryDir dir;
    window_->SetSaveDialog([&](QWidget*, const QString&, const QString& filter) {
      // A failing QCOMPARE does a plain return, which a lambda returning a path cannot hold; the
      // inner lambda returns nothing, so the failure is recorded and the path still goes back.
      [&] {
        QCOMPARE(filter,
                 "Pictures (*.png *.jpg *.jpeg *.svg);;PNG (*.png);;JPEG (*.jpg "
                 "*.jpeg);;SVG (*.svg)");
      }();
      return dir.filePath(name);
    });
    ActionOf(*window_, "savePictureAction")->trigger();
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(magic.size()), magic);
  }

 private:
  std::optional<ChartWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartPictureTest)
#include "chart_picture_test.moc"
