// The chart as a person sees it: drawn offscreen and read back pixel by pixel.

#include "chart/chart_view.h"

#include <QImage>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <optional>
#include <set>
#include <vector>

#include "chartdata/sample_store.h"

namespace volmira {

namespace {

constexpr SampleTime kSecond = 1000;

// Each series value is one run a second; -1 stands for a run without
// voltages.
void Feed(SampleStore& store, const std::vector<int>& series, SampleTime from = 0) {
  for (std::size_t i = 0; i < series.size(); ++i) {
    const SampleTime time = from + static_cast<SampleTime>(i) * kSecond;
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(time));
    if (series[i] < 0) {
      store.Add(time, wall, std::nullopt);
    } else {
      const auto raw = static_cast<std::uint8_t>(series[i]);
      store.Add(time, wall, RawInputs{raw, static_cast<std::uint8_t>(255 - raw)});
    }
  }
}

QRgb Input1() {
  return ChartView::kInputColors[0];
}
QRgb Input2() {
  return ChartView::kInputColors[1];
}

// The rows of column x painted in `colour`.
std::set<int> RowsIn(const QImage& image, int x, QRgb colour) {
  std::set<int> rows;
  for (int y = 0; y < image.height(); ++y) {
    if (image.pixel(x, y) == colour) rows.insert(y);
  }
  return rows;
}

bool ColumnHas(const QImage& image, const QRect& plot, int x, QRgb colour) {
  for (int y = plot.top(); y <= plot.bottom(); ++y) {
    if (image.pixel(x, y) == colour) return true;
  }
  return false;
}

}  // namespace

class ChartViewTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    store_.emplace();
    view_.emplace();
    // 300 pixel columns of plot: two seconds a column over ten minutes.
    view_->resize(352, 220);
    view_->SetStore(&*store_);
  }
  void cleanup() {
    view_.reset();
    store_.reset();
    QLocale::setDefault(QLocale::c());
  }

  void linesLieOnTheRowsOfTheirVoltages() {
    // Five minutes of 1 V and 4 V in a ten-minute span: the left half shows
    // the bare grid.
    Feed(*store_, std::vector<int>(300, 51));
    view_->SetSpan(ChartSpan::kTenMinutes);
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();

    // The grid's horizontal lines, top to bottom: 5 V to 0 V.
    std::vector<int> grid;
    for (int x = plot.left(); x < plot.center().x() && grid.size() != 6; ++x) {
      const std::set<int> rows = RowsIn(image, x, ChartView::kGrid);
      if (rows.size() == 6) grid.assign(rows.begin(), rows.end());
    }
    QCOMPARE(grid.size(), std::size_t{6});
    // QCOMPARE returns on a mismatch, so grid holds six rows from here on.
    // cppcheck-suppress containerOutOfBounds
    QCOMPARE(grid.front(), plot.top());
    // cppcheck-suppress containerOutOfBounds
    QCOMPARE(grid.back(), plot.bottom());

    int columnsWithLines = 0;
    for (int x = plot.center().x() + 2; x <= plot.right(); ++x) {
      QCOMPARE(RowsIn(image, x, Input1()), std::set<int>{grid[4]});  // 1 V
      QCOMPARE(RowsIn(image, x, Input2()), std::set<int>{grid[1]});  // 4 V
      ++columnsWithLines;
    }
    QVERIFY(columnsWithLines > 100);
  }

  void midScaleLineLiesBetweenTheGridRows() {
    // Raw 128 is 2.5098 V: a hair above the middle of the 2 V and 3 V rows.
    Feed(*store_, std::vector<int>(600, 128));
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();
    const std::set<int> rows = RowsIn(image, plot.center().x(), Input1());
    QCOMPARE(rows.size(), std::size_t{1});
    const int y = *rows.begin();
    const double volts = 5.0 * (plot.bottom() - y) / (plot.height() - 1);
    QVERIFY2(std::abs(volts - 2.50980392156863) <= 5.0 / (plot.height() - 1),
             qPrintable(QString::number(volts)));
  }

  void aGapLeavesItsColumnsEmpty() {
    // Runs 300 to 359 had no voltages: thirty two-second columns.
    std::vector<int> series(600, 51);
    std::fill(series.begin() + 300, series.begin() + 360, -1);
    Feed(*store_, series);
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();

    std::vector<int> emptyStretches;
    int empty = 0;
    for (int x = plot.left(); x <= plot.right(); ++x) {
      if (ColumnHas(image, plot, x, Input1()) || ColumnHas(image, plot, x, Input2())) {
        if (empty > 0) emptyStretches.push_back(empty);
        empty = 0;
      } else {
        ++empty;
      }
    }
    if (empty > 0) emptyStretches.push_back(empty);
    QCOMPARE(emptyStretches, std::vector<int>{30});
  }

  void spansKeepTheNewestRunAtTheRightEdge_data() {
    QTest::addColumn<ChartSpan>("span");
    QTest::newRow("1 min") << ChartSpan::kOneMinute;
    QTest::newRow("10 min") << ChartSpan::kTenMinutes;
    QTest::newRow("1 h") << ChartSpan::kOneHour;
    QTest::newRow("24 h") << ChartSpan::kOneDay;
    QTest::newRow("all") << ChartSpan::kAll;
  }
  void spansKeepTheNewestRunAtTheRightEdge() {
    QFETCH(ChartSpan, span);
    // Two days and a bit, so that every span has older runs to its left,
    // and a last run whose 5 V shows nowhere else.
    std::vector<int> series(2 * 86'400 + 123, 51);
    series.back() = 255;
    Feed(*store_, series);
    view_->SetSpan(ChartSpan::kOneMinute);
    view_->SetSpan(span);
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();
    QVERIFY(view_->Following());
    int rightmost = -1;
    for (int x = plot.left(); x <= plot.right(); ++x) {
      if (ColumnHas(image, plot, x, Input1())) rightmost = x;
    }
    QCOMPARE(rightmost, plot.right());
    QVERIFY(RowsIn(image, plot.right(), Input1()).count(plot.top()) == 1);  // the 5 V run
  }

  void scrollingBackStopsFollowingUntilAskedBack() {
    Feed(*store_, std::vector<int>(600, 51));
    QSignalSpy following(&*view_, &ChartView::followingChanged);
    const QPointF at = view_->PlotRect().center();
    QWheelEvent wheel(at, view_->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&*view_, &wheel);
    QVERIFY(!view_->Following());
    QCOMPARE(following.count(), 1);

    // Runs at 5 V come in, out of view: the view stays where it was.
    Feed(*store_, std::vector<int>(30, 255), 600 * kSecond);
    view_->DataChanged();
    const QRect plot = view_->PlotRect();
    QVERIFY(RowsIn(view_->grab().toImage(), plot.right(), Input1()).count(plot.top()) == 0);

    view_->Follow();
    QVERIFY(view_->Following());
    QVERIFY(RowsIn(view_->grab().toImage(), plot.right(), Input1()).count(plot.top()) == 1);
  }

  void draggingBackStopsFollowing() {
    Feed(*store_, std::vector<int>(600, 51));
    const QPoint from = view_->PlotRect().center();
    QTest::mousePress(&*view_, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&*view_, from + QPoint(40, 0));
    QTest::mouseRelease(&*view_, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
    QVERIFY(!view_->Following());
    // Forty columns of two seconds each: the first run moved forty columns
    // in from the left edge.
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();
    QVERIFY(!ColumnHas(image, plot, plot.left() + 38, Input1()));
    QVERIFY(ColumnHas(image, plot, plot.left() + 41, Input1()));
  }

  void readoutsOfKnownSeries_data() {
    QTest::addColumn<std::vector<int>>("series");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("constant 1 V") << std::vector<int>(60, 51) << "C"
                                  << "Input 1: latest 1.000 V   min 1.000 V   mean 1.000 V   "
                                     "max 1.000 V";
    QTest::newRow("four steps") << std::vector<int>{51, 102, 153, 204} << "C"
                                << "Input 1: latest 4.000 V   min 1.000 V   mean 2.500 V   "
                                   "max 4.000 V";
    QTest::newRow("latest below the max") << std::vector<int>{0, 255, 128} << "C"
                                          << "Input 1: latest 2.510 V   min 0.000 V   "
                                             "mean 2.503 V   max 5.000 V";
    QTest::newRow("gaps count for nothing")
        << std::vector<int>{51, -1, -1, 204, -1} << "C"
        << "Input 1: latest 4.000 V   min 1.000 V   mean 2.500 V   max 4.000 V";
    QTest::newRow("decimal comma") << std::vector<int>{51, 102, 153, 204} << "fr_FR"
                                   << "Input 1: latest 4,000 V   min 1,000 V   mean 2,500 V   "
                                      "max 4,000 V";
    QTest::newRow("nothing but gaps") << std::vector<int>{-1, -1} << "C"
                                      << "Input 1: no voltage in view";
  }
  void readoutsOfKnownSeries() {
    QFETCH(std::vector<int>, series);
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(locale));
    Feed(*store_, series);
    view_->SetSpan(ChartSpan::kOneMinute);
    QCOMPARE(view_->ReadoutText(0), text);
  }

  void readoutsCoverOnlyTheVisibleSpan() {
    // An hour at 5 V, then a minute at 1 V: the minute's span sees 1 V only.
    std::vector<int> series(3600, 255);
    series.insert(series.end(), 60, 51);
    Feed(*store_, series);
    view_->SetSpan(ChartSpan::kOneMinute);
    QCOMPARE(view_->Readouts()[0].max.value(), 1.0);
    QCOMPARE(view_->Readouts()[1].min.value(), 4.0);
    view_->SetSpan(ChartSpan::kAll);
    QCOMPARE(view_->Readouts()[0].max.value(), 5.0);
  }

  void frenchReadouts() {
    QLocale::setDefault(QLocale(QStringLiteral("fr_FR")));
    Feed(*store_, {51, 102});
    view_->SetTexts(kFrenchChartTexts);
    QCOMPARE(view_->ReadoutText(1),
             QStringLiteral("Voie 2 : derni\u00e8re 3,000 V   min 3,000 V   moyenne 3,500 V   "
                            "max 4,000 V"));
  }

 private:
  std::optional<SampleStore> store_;
  std::optional<ChartView> view_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartViewTest)
#include "chart_view_test.moc"
