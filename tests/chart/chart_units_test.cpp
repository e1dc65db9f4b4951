// The chart in the units of a setup, as a person sees it: an axis per unit,
// the curves where their values lie on them, a code without a value leaving
// a gap, and readouts with units and the setup's decimals.

#include "chart/chart_units.h"

#include <QImage>
#include <QTest>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/chart_view.h"
#include "chartdata/sample_store.h"
#include "tests/chart/chart_units_setup.h"

namespace volmira {

namespace {

using test::kOneUnit;
using test::kOpenWire;
using test::kTwoUnits;
using test::SetupOf;

// One run a second of both codes.
void Feed(SampleStore& store, const std::vector<std::pair<int, int>>& codes) {
  // An empty store starts at 0; otherwise the new runs begin one second after the newest one.
  // Calls in a row thus join into one unbroken series: feeding 20, 10 and 20 runs gives seconds 0
  // to 19, 20 to 29 and 30 to 49.
  SampleTime time = store.Empty() ? 0 : store.Newest() + 1000;
  for (const auto& [in1, in2] : codes) {
    store.Add(time, std::chrono::system_clock::time_point(std::chrono::milliseconds(time)),
              RawInputs{static_cast<std::uint8_t>(in1), static_cast<std::uint8_t>(in2)});
    time += 1000;
  }
}

std::vector<std::pair<int, int>> Repeat(int count, int in1, int in2) {
  return std::vector<std::pair<int, int>>(static_cast<std::size_t>(count), {in1, in2});
}

bool Ink(QRgb pixel) {
  return qGray(pixel) < 128;
}

// Dark pixels right of the plot, level with it: a right axis's labels.
int InkRightOfPlot(const QImage& image, const QRect& plot) {
  // QRect::right() is the last column inside the plot, so the count begins one column further on.
  // Only rows level with the plot count.
  int ink = 0;
  for (int x = plot.right() + 1; x < image.width(); ++x) {
    for (int y = plot.top(); y <= plot.bottom(); ++y) ink += Ink(image.pixel(x, y)) ? 1 : 0;
  }
  return ink;
}

// Stretches of plot columns without `colour` between columns with it.
int EmptyStretchesOf(const QImage& image, const QRect& plot, QRgb colour) {
  // A stretch is counted when the colour comes back, so empty columns before the first or after
  // the last coloured one add nothing. Line, empty, empty, line gives 1, counted at the fourth
  // column.
  int stretches = 0;
  bool seen = false;
  bool empty = false;
  for (int x = plot.left(); x <= plot.right(); ++x) {
    bool line = false;
    for (int y = plot.top(); y <= plot.bottom() && !line; ++y) line = image.pixel(x, y) == colour;
    if (line && seen && empty) ++stretches;
    seen = seen || line;
    empty = !line;
  }
  return stretches;
}

// The row `value` takes on an axis from `bottom` to `top` in `plot`.
int RowOn(const QRect& plot, double bottom, double top, double value) {
  // Row 0 is at the top, hence top minus value. Scaling by height - 1 puts `top` on plot.top() and
  // `bottom` on plot.bottom(); in a plot 301 rows high, 20 on 0 to 100 lies 240 rows down.
  return plot.top() +
         static_cast<int>(std::lround((top - value) / (top - bottom) * (plot.height() - 1)));
}

}  // namespace

class ChartUnitsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    // The view is given a pointer to the store, so the store is built first here and cleanup
    // destroys it last.
    store_.emplace();
    view_.emplace();
    view_->resize(900, 400);
    view_->SetStore(&*store_);
    view_->SetSpan(ChartSpan::kOneMinute);
  }
  void cleanup() {
    view_.reset();
    store_.reset();
  }

  // The axes follow what an input can reach, not the codes fed. In the second row, 0 to 5 V
  // becomes -1.25 to 11.25 bar, widened to whole steps of 2.5: -2.5 to 12.5. In the third, 0 to
  // 100 and -50 to 50 share one axis from -50 to 100.
  void oneAxisPerUnit_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QList<double>>("left");  // bottom, top, step
    QTest::addColumn<QString>("leftUnit");
    QTest::addColumn<QList<double>>("right");  // empty: none
    QTest::addColumn<QString>("rightUnit");
    QTest::newRow("volts") << QString() << QList<double>{0, 5, 1} << "V" << QList<double>{}
                           << QString();
    QTest::newRow("two units") << QString::fromStdString(kTwoUnits) << QList<double>{0, 100, 20}
                               << "%" << QList<double>{-2.5, 12.5, 2.5} << "bar";
    QTest::newRow("one unit") << QString::fromStdString(kOneUnit) << QList<double>{-50, 100, 50}
                              << "\u00b0C" << QList<double>{} << QString();
  }
  void oneAxisPerUnit() {
    QFETCH(QString, setup);
    QFETCH(QList<double>, left);
    QFETCH(QString, leftUnit);
    QFETCH(QList<double>, right);
    QFETCH(QString, rightUnit);
    // The "volts" row sets no units at all and so checks the axis a view has by default.
    if (!setup.isEmpty()) view_->SetUnits(UnitsOfSetup(*SetupOf(setup.toStdString())));
    Feed(*store_, Repeat(60, 51, 204));

    const ValueAxes& axes = view_->Axes();
    // The extra parentheses keep the commas of the braced list from splitting the macro's
    // arguments.
    QCOMPARE((QList<double>{axes.left.bottom, axes.left.top, axes.left.step}), left);
    QCOMPARE(axes.left.unit, leftUnit);
    // This returns on a mismatch, so a missing right axis fails here and cannot slip past the `if`
    // below.
    QCOMPARE(axes.right.has_value(), !right.isEmpty());
    if (axes.right) {
      QCOMPARE((QList<double>{axes.right->bottom, axes.right->top, axes.right->step}), right);
      QCOMPARE(axes.right->unit, rightUnit);
    }
    // Labels stand right of the plot only when there is a right axis.
    const QImage image = view_->grab().toImage();
    const int ink = InkRightOfPlot(image, view_->PlotRect());
    if (right.isEmpty()) {
      QCOMPARE(ink, 0);
    } else {
      QVERIFY2(ink > 20, qPrintable(QString::number(ink)));
    }
  }

  void curvesLieOnTheirOwnAxes() {
    view_->SetUnits(UnitsOfSetup(*SetupOf(kTwoUnits)));
    Feed(*store_, Repeat(60, 51, 204));
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();
    // All 60 runs hold the same codes, so both lines are flat and the middle column stands for the
    // rest.
    const int x = plot.center().x();
    // 20 % on 0 to 100 %, 8.75 bar on -2.5 to 12.5 bar.
    const int level = RowOn(plot, 0, 100, 20);
    // 204 is 4 V, and 4 * 2.5 - 1.25 = 8.75 bar: a quarter of the way down this axis, where 4 V on
    // 0 to 5 V would be a fifth of the way down.
    const int pressure = RowOn(plot, -2.5, 12.5, 8.75);
    QCOMPARE(QColor(image.pixel(x, level)), QColor(ChartView::kInputColors[0]));
    QCOMPARE(QColor(image.pixel(x, pressure)), QColor(ChartView::kInputColors[1]));
    // Not where 4 V lies on 0 to 5 V.
    QVERIFY(RowOn(plot, 0, 5, 4) != pressure);
    QVERIFY(image.pixel(x, RowOn(plot, 0, 5, 4)) != ChartView::kInputColors[1]);
  }

  void aCodeWithoutValueBreaksItsOwnLine() {
    view_->SetUnits(UnitsOfSetup(*SetupOf(kOpenWire)));
    Feed(*store_, Repeat(20, 100, 50));
    // 255 is above 200, so input 1 yields 0/0, no value, for ten runs. Input 2 keeps its code and
    // has no section in this setup.
    Feed(*store_, Repeat(10, 255, 50));
    Feed(*store_, Repeat(20, 100, 50));
    const QImage image = view_->grab().toImage();
    const QRect plot = view_->PlotRect();
    // Fifty runs do not fill the minute, but the bare columns before the first run are not
    // counted, which leaves only the gap. Input 2 must run on through the same seconds.
    QCOMPARE(EmptyStretchesOf(image, plot, ChartView::kInputColors[0]), 1);
    QCOMPARE(EmptyStretchesOf(image, plot, ChartView::kInputColors[1]), 0);
    // The readouts leave the codes without a value out: 100 is 1.96 V.
    QCOMPARE(view_->ReadoutText(0),
             QString("Input 1: latest 1.961 V   min 1.961 V   mean 1.961 V   max 1.961 V"));
  }

  // 51 and 102 are 1 V and 2 V, so 20 % and 40 %, and thirty runs of each give a mean of 30 %. The
  // French row changes the words only: units, names and the decimal point stay.
  void readoutsInUnitsAndDecimals_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("in1");
    QTest::addColumn<QString>("in2");
    QTest::newRow("English") << false
                             << "Tank level: latest 40.0 %   min 20.0 %   mean 30.0 %   max 40.0 %"
                             << "Pressure: latest 8.75 bar   min 8.75 bar   mean 8.75 bar   max "
                                "8.75 bar";
    QTest::newRow("French") << true
                            << "Tank level : derni\u00e8re 40.0 %   min 20.0 %   moyenne 30.0 %   "
                               "max 40.0 %"
                            << "Pressure : derni\u00e8re 8.75 bar   min 8.75 bar   moyenne 8.75 bar"
                               "   max 8.75 bar";
  }
  void readoutsInUnitsAndDecimals() {
    QFETCH(bool, french);
    QFETCH(QString, in1);
    QFETCH(QString, in2);
    view_->SetTexts(french ? kFrenchChartTexts : kEnglishChartTexts);
    view_->SetUnits(UnitsOfSetup(*SetupOf(kTwoUnits)));
    Feed(*store_, Repeat(30, 51, 204));
    Feed(*store_, Repeat(30, 102, 204));
    // Feed writes to the store alone, so the view is told of the new runs before its texts are
    // read.
    view_->DataChanged();
    QCOMPARE(view_->ReadoutText(0), in1);
    QCOMPARE(view_->ReadoutText(1), in2);
    // Only the first two words are looked for, "Tank level:" in English and "Tank level" in
    // French.
    QVERIFY2(view_->accessibleDescription().contains(in1.section(QLatin1Char(' '), 0, 1)),
             qPrintable(view_->accessibleDescription()));
  }

  void nothingInViewWithASetup() {
    // The store stays empty here. With a setup the text speaks of a value, not of a voltage, and
    // the input names must outlast a later change of texts.
    view_->SetUnits(UnitsOfSetup(*SetupOf(kTwoUnits)));
    QCOMPARE(view_->ReadoutText(0), QString("Tank level: no value in view"));
    view_->SetTexts(kFrenchChartTexts);
    QCOMPARE(view_->ReadoutText(1), QString("Pressure : aucune valeur affich\u00e9e"));
  }

 private:
  // Declared before view_, so that it is also destroyed after it should cleanup not have run.
  std::optional<SampleStore> store_;
  std::optional<ChartView> view_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartUnitsTest)
#include "chart_units_test.moc"
