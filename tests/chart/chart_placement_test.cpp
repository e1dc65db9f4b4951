// Where the chart window opens: over the panel, inside the free area of the
// panel's screen. Run on two offscreen screens of known sizes
// (two_screens.json): 1600x900 at the left, 1280x720 at the right.

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <optional>

#include "chart/chart_window.h"
#include "tests/support/screen_fit.h"

namespace volmira {

class ChartPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::screens().size(), 2); }
  void init() { panel_.emplace(); }
  void cleanup() { panel_.reset(); }

  void opensInsideThePanelsScreen_data() {
    QTest::addColumn<QRect>("panel");
    QTest::addColumn<QSize>("chart");  // asked for before it is shown
    QTest::addColumn<QRect>("screen");
    QTest::newRow("panel low on a 900 px screen")
        << QRect(200, 640, 420, 240) << QSize(900, 500) << QRect(0, 0, 1600, 900);
    QTest::newRow("panel at the right edge")
        << QRect(1300, 100, 280, 200) << QSize(900, 500) << QRect(0, 0, 1600, 900);
    QTest::newRow("panel on the smaller screen")
        << QRect(2500, 500, 300, 200) << QSize(900, 500) << QRect(1600, 0, 1280, 720);
    QTest::newRow("taller than the screen")
        << QRect(1700, 100, 300, 200) << QSize(900, 1000) << QRect(1600, 0, 1280, 720);
  }
  void opensInsideThePanelsScreen() {
    QFETCH(QRect, panel);
    QFETCH(QSize, chart);
    QFETCH(QRect, screen);
    panel_->setGeometry(panel);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*panel_));
    QCOMPARE(panel_->screen()->geometry(), screen);

    auto* window = new ChartWindow(&*panel_);
    window->resize(chart);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    const QString off =
        test::OffScreen(window->frameGeometry(), panel_->screen()->availableGeometry());
    QVERIFY2(off.isEmpty(), qPrintable(off));
    QCOMPARE(window->screen(), panel_->screen());
    // Over the panel that opened it, not in a far corner.
    QVERIFY(window->frameGeometry().intersects(panel_->frameGeometry()));
  }

 private:
  std::optional<QWidget> panel_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartPlacementTest)
#include "chart_placement_test.moc"
