// The chart window inside the panel: a recording that takes long to open
// does not hold up the panel's runs, nor their recording.

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "chart/chart_window.h"
#include "tests/chart/load_gate.h"
#include "tests/support/recording_rows.h"
#include "tests/support/recording_window.h"

namespace volmira {

using test::Contents;
using test::LoadGate;
using test::RecordingWindow;
using test::WriteFile;

namespace {

// How long the machine may take before the test gives up; the test waits for
// what it looks for, never for a time.
constexpr int kPatienceMs = 60000;

}  // namespace

class ChartPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_ = std::make_unique<RecordingWindow>();
    QVERIFY(window_->FolderMade());
    QVERIFY(window_->Start());
  }
  void cleanup() { window_.reset(); }

  void runsGoOnAndAreRecordedWhileARecordingLoads() {
    const QString recording = window_->Path(QStringLiteral("runs.csv"));
    QString old = window_->Path(QStringLiteral("old.csv"));
    WriteFile(old,
              "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n"
              "2026-12-16T04:20:01.000Z,1.000,ok,,51,1,204,4,\n");
    window_->StartRecording(recording);
    QTimer* timer1 = window_->Timer1();
    // Ticks often, so that the test does not wait on the panel's second.
    timer1->setInterval(std::chrono::milliseconds(10));
    QVERIFY(timer1->isActive());

    window_->Control<QAction>(QStringLiteral("chartAction"))->trigger();
    auto* chart = window_->Form().findChild<ChartWindow*>(QStringLiteral("chartWindow"));
    QVERIFY(chart != nullptr);
    LoadGate gate;
    chart->SetLoadHook(gate.Hook());
    chart->SetOpenDialog([&](QWidget*, const QString&, const QString&) { return old; });
    QSignalSpy finished(chart, &ChartWindow::loadFinished);
    chart->findChild<QAction*>(QStringLiteral("openRecordingAction"))->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);

    // The load is held: whatever comes now came while it was under way.
    const std::int64_t runs = chart->LiveStore().SamplesAdded();
    const qsizetype lines = Contents(recording).count('\n');
    QSignalSpy ticks(timer1, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, kPatienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(chart->LiveStore().SamplesAdded() >= runs + 3, kPatienceMs);
    QTRY_VERIFY_WITH_TIMEOUT(Contents(recording).count('\n') >= lines + 3, kPatienceMs);
    QVERIFY(chart->Loading());
    QCOMPARE(finished.count(), 0);

    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(chart->ShowingRecording());
    window_->StopRecording();
  }

 private:
  std::unique_ptr<RecordingWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartPanelTest)
#include "chart_panel_test.moc"
