// The chart shown while runs come one by one repaints only what they changed;
// what it shows must stay what a fresh view of the same store paints in full.

#include <QImage>
#include <QScreen>
#include <QTest>
#include <optional>
#include <string_view>

#include "chart/chart_units.h"
#include "chart/chart_view.h"
#include "chartdata/sample_store.h"
#include "setup/setup.h"

namespace volmira {

namespace {

constexpr int kRuns = 500;

// What happens once half of the runs are in.
enum class Midway { kNothing, kSpan, kScrollAndFollow };

// Two units, so a right axis; input 1 turning back (sin) and without a value
// above code 230.
constexpr std::string_view kCurvedSetup = R"toml([in1]
unit = "mA"
expression = "raw > 230 ? 0/0 : 4 + 16 * sin(x)"
[in2]
unit = "bar"
points = [[0.5, 0], [4.5, 10]]
)toml";

// Run `i` of a series that goes up and down, with a run without voltages
// now and then and a pause (a gap of its own) further apart.
struct Runs {
  SampleTime spacing;
  SampleTime time = 1'000'000;

  void Add(SampleStore& store, int i) {
    time += i % 97 == 96 ? 10 * spacing : spacing;
    const auto wall = std::chrono::system_clock::time_point(std::chrono::milliseconds(time)) +
                      std::chrono::hours(24 * 20'000);
    if (i % 23 == 22) {
      store.Add(time, wall, std::nullopt);
      return;
    }
    const auto in1 = static_cast<std::uint8_t>((i * 37) % 256);
    const auto in2 = static_cast<std::uint8_t>(128 + (i % 40) * ((i / 40) % 2 == 0 ? 3 : -3));
    store.Add(time, wall, RawInputs{in1, in2});
  }
};

// What the shown view has on screen: its backing store, as the new runs'
// partial repaints left it.
QImage OnScreen(ChartView& view) {
  return view.screen()->grabWindow(view.winId()).toImage().convertToFormat(QImage::Format_RGB32);
}

// A view made now on the same store and put where `shown` is, painted whole.
QImage FreshPaint(const ChartView& shown) {
  ChartView fresh;
  fresh.resize(shown.size());
  fresh.SetUnits(shown.Units());
  fresh.SetStore(shown.Store());
  fresh.SetSpan(shown.Span());
  if (!shown.Following()) {
    const auto from = fresh.VisibleWall();
    const auto to = shown.VisibleWall();
    const double columns = static_cast<double>(from->second - to->second) /
                           static_cast<double>(from->second - from->first) *
                           fresh.PlotRect().width();
    fresh.ScrollBack(columns);
  }
  if (fresh.VisibleWall() != shown.VisibleWall()) return {};
  return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

class ChartRepaintTest : public QObject {
  Q_OBJECT

 private slots:
  void runByRunEqualsAFullPaint_data() {
    QTest::addColumn<ChartSpan>("span");
    QTest::addColumn<SampleTime>("spacing");
    QTest::addColumn<Midway>("midway");
    QTest::addColumn<ChartSpan>("laterSpan");
    QTest::addColumn<bool>("setup");
    // Several runs to a column, a run every few columns (lines across empty
    // columns), and buckets in place of samples.
    QTest::newRow("10 min, 100 ms") << ChartSpan::kTenMinutes << SampleTime{100} << Midway::kNothing
                                    << ChartSpan::kTenMinutes << false;
    QTest::newRow("1 min, 170 ms") << ChartSpan::kOneMinute << SampleTime{170} << Midway::kNothing
                                   << ChartSpan::kOneMinute << false;
    QTest::newRow("24 h, 20 s") << ChartSpan::kOneDay << SampleTime{20'000} << Midway::kNothing
                                << ChartSpan::kOneDay << false;
    QTest::newRow("all, 1 s") << ChartSpan::kAll << SampleTime{1'000} << Midway::kNothing
                              << ChartSpan::kAll << false;
    QTest::newRow("10 min then 1 min") << ChartSpan::kTenMinutes << SampleTime{100} << Midway::kSpan
                                       << ChartSpan::kOneMinute << false;
    QTest::newRow("1 h then 24 h") << ChartSpan::kOneHour << SampleTime{30'000} << Midway::kSpan
                                   << ChartSpan::kOneDay << false;
    QTest::newRow("10 min, scrolled back, then following")
        << ChartSpan::kTenMinutes << SampleTime{300} << Midway::kScrollAndFollow
        << ChartSpan::kTenMinutes << false;
    QTest::newRow("10 min, 100 ms, a setup of two units")
        << ChartSpan::kTenMinutes << SampleTime{100} << Midway::kNothing << ChartSpan::kTenMinutes
        << true;
  }
  void runByRunEqualsAFullPaint() {
    QFETCH(ChartSpan, span);
    QFETCH(SampleTime, spacing);
    QFETCH(Midway, midway);
    QFETCH(ChartSpan, laterSpan);
    QFETCH(bool, setup);
    SampleStore store;
    Runs runs{spacing};
    // A first run, so that the view has a picture to keep from the start.
    runs.Add(store, 0);
    ChartView view;
    if (setup) {
      const setup::LoadResult loaded = setup::ParseSetup(kCurvedSetup, "curved.toml");
      QVERIFY(loaded.setup);
      view.SetUnits(UnitsOfSetup(*loaded.setup));
      QVERIFY(view.Axes().right);
    }
    view.resize(452, 240);
    view.SetStore(&store);
    view.SetSpan(span);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    for (int i = 1; i <= kRuns; ++i) {
      runs.Add(store, i);
      view.DataChanged();
      // The repaint the window's event loop does after each run.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
      if (i == kRuns / 2 && midway == Midway::kSpan) view.SetSpan(laterSpan);
      if (i == kRuns / 2 && midway == Midway::kScrollAndFollow) view.ScrollBack(40);
      if (i == 3 * kRuns / 4 && midway == Midway::kScrollAndFollow) {
        QVERIFY(!view.Following());
        view.Follow();
      }
      if (i % 50 != 0) continue;
      QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
      const QImage expected = FreshPaint(view);
      QVERIFY2(!expected.isNull(), "the fresh view could not be put where the shown one is");
      QVERIFY2(OnScreen(view) == expected, qPrintable(QStringLiteral("after run %1").arg(i)));
    }
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartRepaintTest)
#include "chart_repaint_test.moc"
