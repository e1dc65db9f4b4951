// The window on a board it plays itself: the readings reach the input fields
// through the same exchange as a real board's, and the Data menu says the
// board is simulated, in both languages, and only then.

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "exchange/board_selector.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::WindowFixture;

class SimulatedBoardTest : public QObject {
  Q_OBJECT

 private:
  // The window on what `selector` names; no real board is ever asked for.
  bool Start(const char* selector) {
    return window_->Start(MakeSelectedBackend(ParseBoardSelector(selector), [] {
      qFatal("a simulated board needs no real backend");
      return std::unique_ptr<HidBackend>();
    }));
  }

  std::unique_ptr<WindowFixture> window_;

 private slots:
  void init() { window_ = std::make_unique<WindowFixture>(); }
  void cleanup() { window_.reset(); }

  void inputFieldsShowTheSimulatedReadings() {
    QVERIFY(Start("sim:in1=128,in2=179"));
    QCOMPARE(window_->Edit(5)->text(), QString());
    window_->RunOneTick();
    QVERIFY2(window_->Edit(5)->text().startsWith(QStringLiteral("2.5098")),
             qPrintable(window_->Edit(5)->text()));
    QVERIFY2(window_->Edit(6)->text().startsWith(QStringLiteral("3.5098")),
             qPrintable(window_->Edit(6)->text()));
  }

  // Rows as a real board's; the head names the board as --board did.
  void recordingNamesTheSelectorAndHoldsTheReadings() {
    QVERIFY(Start("sim:in1=128,in2=179"));
    window_->Form().SetBoardName("sim:in1=128,in2=179");
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("runs.csv"));
    window_->StartRecording(path);
    window_->RunOneTick();
    window_->StopRecording();
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 7);
    QCOMPARE(lines[3], QStringLiteral("# board: sim:in1=128,in2=179"));
    // After the time of day and the elapsed time.
    QCOMPARE(lines[5].section(QLatin1Char(','), 2),
             QStringLiteral("ok,0E,128,2.50980392156863,179,3.50980392156863,"));
  }

  void dataMenuSaysTheBoardIsSimulated() {
    QVERIFY(Start("sim:"));
    auto* said = window_->Control<QAction>(QStringLiteral("simulatedStateItem"));
    QCOMPARE(said->text(), QStringLiteral("Simulated board"));
    QVERIFY(said->isVisible());
    QVERIFY(!said->isEnabled());
    window_->Form().Francais2Click();
    QCOMPARE(said->text(), QStringLiteral("Carte simul\u00e9e"));
    window_->Form().anglaisClick();
    QCOMPARE(said->text(), QStringLiteral("Simulated board"));
  }

  void dataMenuSaysNothingOnAnyOtherBoard() {
    QVERIFY(window_->Start());
    QVERIFY(!window_->Control<QAction>(QStringLiteral("simulatedStateItem"))->isVisible());
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::SimulatedBoardTest)
#include "simulated_board_test.moc"
