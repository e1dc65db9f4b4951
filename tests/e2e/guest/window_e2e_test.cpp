// Runs inside the test machine: the real window, with the real hidapi backend
// and its device notices, against volmira-board-sim on uhid. The machine runs
// it once with udevd and once without, where the notices come from /dev.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/spin_button.h"
#include "exchange/board.h"
#include "exchange/hidapi/hidapi_backend.h"
#include "foreign_device.h"
#include "setup/setup_reading.h"
#include "simulator_process.h"
#include "udev_monitor.h"

namespace volmira::e2e {

namespace {

// Bounds against hanging only: the machine is emulated and slow.
constexpr int kWaitMs = 15000;

const Bytes kZeros(8, 0x00);

Bytes OutputByteReport(std::uint8_t outputs) {
  Bytes report(8, 0x00);
  report[0] = outputs;
  return report;
}

void WaitUntilTheBoardIsListed() {
  // hidapi keeps process-wide state, so this backend is gone before the
  // window makes its own.
  HidapiBackend backend;
  WaitForBoardListed(backend);
}

}  // namespace

class WindowE2eTest : public QObject {
  Q_OBJECT

 private:
  void StartWindow() {
    WaitUntilTheBoardIsListed();
    StartWindowAlone();
  }
  void StartWindowAlone() {
    form_ = std::make_unique<TForm1>(std::make_unique<HidapiBackend>());
    form_->show();
    timer_ = form_->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer_ != nullptr);
    ticks_ = 0;
    connect(timer_, &QTimer::timeout, form_.get(), [this] { ++ticks_; });
  }
  QLineEdit* Edit(int n) { return form_->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n)); }

  std::unique_ptr<TForm1> form_;
  QTimer* timer_ = nullptr;
  int ticks_ = 0;

 private slots:
  void cleanup() { form_.reset(); }

  void ticksSendTheFieldsAndShowTheInputs_data() {
    QTest::addColumn<QString>("raw1");
    QTest::addColumn<QString>("raw2");
    QTest::addColumn<QString>("volts1");
    QTest::addColumn<QString>("volts2");
    QTest::newRow("full and empty") << "255"
                                    << "0"
                                    << "5"
                                    << "0";
    QTest::newRow("raw 36") << "36"
                            << "255"
                            << "0.705882352941176"
                            << "5";
  }
  void ticksSendTheFieldsAndShowTheInputs() {
    QFETCH(QString, raw1);
    QFETCH(QString, raw2);
    QFETCH(QString, volts1);
    QFETCH(QString, volts2);
    SimulatorProcess board({"--in1", raw1.toStdString(), "--in2", raw2.toStdString()});
    StartWindow();

    QTRY_COMPARE_WITH_TIMEOUT(Edit(5)->text(), volts1, kWaitMs);
    QCOMPARE(Edit(6)->text(), volts2);
    // The fields start as 0, 1, 1, 1.
    QCOMPARE(board.WaitForOutput(1), kZeros);
    QCOMPARE(board.WaitForOutput(2), OutputByteReport(0x0E));
    QCOMPARE(board.WaitForOutput(3), OutputByteReport(0x0E));
  }

  void spinButtonChangeReachesTheBoardOnTheNextTick() {
    SimulatorProcess board({"--in1", "255", "--in2", "0"});
    StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(ticks_, 1, kWaitMs);
    auto* spin = form_->findChild<SpinButton*>(QStringLiteral("SpinButton1"));
    QTest::mouseClick(spin->UpArrow(), Qt::LeftButton);
    QCOMPARE(Edit(1)->text(), QStringLiteral("1"));
    QTRY_COMPARE_WITH_TIMEOUT(ticks_, 2, kWaitMs);
    QCOMPARE(board.WaitForOutput(4), kZeros);
    QCOMPARE(board.WaitForOutput(5), OutputByteReport(0x0F));
    QCOMPARE(board.WaitForOutput(6), OutputByteReport(0x0F));
  }

  void alarmOutputReachesTheBoardOnTheNextTick() {
    SimulatorProcess board({"--in1", "204", "--in2", "0"});
    StartWindow();
    // 204 is 4 V, above the level from the first tick on.
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write(
        "[[alarm]]\nname = \"Hot\"\ninput = 1\nabove = 3\nclear_below = 2.5\n"
        "outputs = { out1 = 1 }\n");
    file.close();
    const setup::ReadSetup read = setup::ReadSetupFile(file.fileName().toStdString());
    QVERIFY(read.setup != nullptr);
    QVERIFY(form_->UseSetup(read.setup, read.sha256));

    QTRY_COMPARE_WITH_TIMEOUT(ticks_, 1, kWaitMs);
    QCOMPARE(Edit(1)->text(), QStringLiteral("1"));
    QVERIFY(form_->findChild<QAction*>(QStringLiteral("alarmStateItem1"))->isVisible());
    // The fields start as 0, 1, 1, 1; the alarm sets the first.
    QCOMPARE(board.WaitForOutput(1), kZeros);
    QCOMPARE(board.WaitForOutput(2), OutputByteReport(0x0E));
    QCOMPARE(board.WaitForOutput(3), OutputByteReport(0x0E));
    QTRY_COMPARE_WITH_TIMEOUT(ticks_, 2, kWaitMs);
    QCOMPARE(board.WaitForOutput(4), kZeros);
    QCOMPARE(board.WaitForOutput(5), OutputByteReport(0x0F));
    QCOMPARE(board.WaitForOutput(6), OutputByteReport(0x0F));
  }

  void unpluggedBoardIsQuietAndComesBackByItself() {
    SimulatorProcess board({"--in1", "255", "--in2", "0"});
    StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(Edit(5)->text(), QStringLiteral("5"), kWaitMs);

    board.Signal(SIGUSR1);
    board.WaitForLine("unplugged");
    Edit(5)->setText(QStringLiteral("-"));
    form_->FormMouseDown();  // typing paused the exchange; resume it
    const int ticksBefore = ticks_;
    QTRY_VERIFY_WITH_TIMEOUT(ticks_ >= ticksBefore + 2, kWaitMs);
    QCOMPARE(Edit(5)->text(), QStringLiteral("-"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(timer_->isActive());

    // Nothing but the device notice tells the window the board is back.
    board.Signal(SIGUSR1);
    board.WaitForLine("plugged in");
    QTRY_COMPARE_WITH_TIMEOUT(Edit(5)->text(), QStringLiteral("5"), kWaitMs);
  }

  void boardPluggedInAfterStartIsFoundByItself() {
    StartWindowAlone();
    QTRY_VERIFY_WITH_TIMEOUT(ticks_ >= 1, kWaitMs);
    Edit(5)->setText(QStringLiteral("-"));

    // Nothing but the device notice tells the window there is a board now.
    SimulatorProcess board({"--in1", "255", "--in2", "0"});
    QTRY_COMPARE_WITH_TIMEOUT(Edit(5)->text(), QStringLiteral("5"), kWaitMs);
    QCOMPARE(Edit(6)->text(), QStringLiteral("0"));
    QCOMPARE(board.WaitForOutput(1), kZeros);
    QCOMPARE(board.WaitForOutput(2), OutputByteReport(0x0E));
  }

  void anotherDeviceAtTheBoardsNodeGetsNothing() {
    std::optional<UdevMonitor> udev;
    if (qEnvironmentVariable("VOLMIRA_E2E_UDEVD") == QLatin1String("yes")) udev.emplace();
    SimulatorProcess board({"--in1", "255", "--in2", "0"});
    StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(Edit(5)->text(), QStringLiteral("5"), kWaitMs);
    const std::string node = HidrawNodeOf(kBoardVendorId, kBoardProductId);
    QVERIFY(!node.empty());

    // No tick while the devices change places, so that the next run comes
    // after the window has heard of both changes at once: the board's node
    // gone and back, now naming another device.
    timer_->stop();
    board.Signal(SIGUSR1);
    board.WaitForLine("unplugged");
    ForeignDevice other;
    QCOMPARE(WaitForHidrawNode(kForeignVendorId, kForeignProductId), node);
    // With udevd the window hears of the change from it: wait until it has
    // passed on both.
    if (udev) {
      udev->WaitFor("remove");
      udev->WaitFor("add");
    }
    QCoreApplication::processEvents();

    Edit(5)->setText(QStringLiteral("-"));
    form_->FormMouseDown();
    const int ticksBefore = ticks_;
    QTRY_VERIFY_WITH_TIMEOUT(ticks_ >= ticksBefore + 2, kWaitMs);
    QCOMPARE(other.OutputsReceived(), 0);
    QCOMPARE(Edit(5)->text(), QStringLiteral("-"));
    QVERIFY(QApplication::activeModalWidget() == nullptr);
  }

  void stalledBoardLeavesTheWindowResponsive() {
    SimulatorProcess board({"--in1", "255", "--in2", "0", "--stall-after", "1"});
    StartWindow();
    QTRY_COMPARE_WITH_TIMEOUT(Edit(5)->text(), QStringLiteral("5"), kWaitMs);
    board.WaitForLine("stalled");
    Edit(5)->setText(QStringLiteral("-"));
    form_->FormMouseDown();

    // A heartbeat keeps beating through stalled ticks: the loop keeps turning.
    int beats = 0;
    QTimer heartbeat;
    heartbeat.setInterval(50);
    connect(&heartbeat, &QTimer::timeout, [&beats] { ++beats; });
    heartbeat.start();
    const int ticksBefore = ticks_;
    QTRY_VERIFY_WITH_TIMEOUT(ticks_ >= ticksBefore + 2, kWaitMs);
    QVERIFY(beats > 10);

    // One stalled run ends at the run's bound; the slack only tells a bounded
    // run from one that waits forever on the emulated machine.
    QElapsedTimer run;
    run.start();
    form_->findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    QVERIFY(run.elapsed() < kTransferBound.count() + 5000);
    QCOMPARE(Edit(5)->text(), QStringLiteral("-"));
  }
};

}  // namespace volmira::e2e

QTEST_MAIN(volmira::e2e::WindowE2eTest)
#include "window_e2e_test.moc"
