// Recordings opened in the chart window off the GUI thread, through an
// injected file dialog: whole or cut, held, cancelled, or left when the window
// goes.

#include <QByteArray>
#include <QComboBox>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>

#include "chart/chart_window.h"
#include "recording/recorder.h"
#include "tests/chart/chart_window_fixture.h"
#include "tests/chart/load_gate.h"
#include "tests/support/recording_rows.h"

namespace volmira {

using test::ActionOf;
using test::EmptyStretches;
using test::kHead;
using test::kPatienceMs;
using test::kStart;
using test::kWallStart;
using test::LoadGate;
using test::Rows;
using test::Run;
using test::ShowChartWindow;
using test::TextOf;
using test::WriteFile;

// Each test drives one window through its public calls and its named child widgets. A load is
// started by the menu action or by StartLoading and awaited through the loadFinished signal, while
// a LoadGate set as the load hook holds the loading thread at a known point. The tests can then
// look at the window in mid-load without depending on timing.
class ChartLoadingTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this before every test function and every data row, so each starts with a new
  // window; if it fails, that test is not run.
  void init() { QVERIFY(ShowChartWindow(window_)); }
  void cleanup() { window_.reset(); }

  void opensARecordingWithItsGaps() {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("bench-test.csv").toStdString();
    {
      // The inner scope destroys the recorder before the window opens its file.
      Recorder recorder(
          RecorderOptions{.path = path, .overwrite = true, .interval = "1 s", .board = "test"},
          RecordingClock{kStart, kWallStart});
      for (int s = 0; s < 600; ++s) {
        // Seconds 300 to 359 have no board: 60 rows in a row, which the chart must show as exactly
        // one empty stretch.
        recorder.Record(s >= 300 && s < 360 ? Run(s, RunStatus::kNoBoard)
                                            : Run(s, RunStatus::kOk, 128, 179));
      }
      recorder.Stop();
    }
    // One live sample before the load; with the one added while the recording is shown, the live
    // store must count 2.
    window_->AddRun(Run(0, RunStatus::kOk, 1, 1));
    window_->SetOpenDialog([&](QWidget*, const QString&, const QString& filter) {
      // On failure QCOMPARE runs a plain return, which would not compile in a lambda that returns
      // a QString, so it sits in a void lambda of its own.
      [&] { QCOMPARE(filter, QStringLiteral("Recordings (*.csv);;All files (*)")); }();
      return QString::fromStdString(path.string());
    });
    // Connected before the load is triggered, so the signal cannot be missed.
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    ActionOf(*window_, "openRecordingAction")->trigger();
    // The load ends on another thread, so this keeps the event loop running until the signal has
    // arrived or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);

    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(window_->ShowingRecording());
    QCOMPARE(TextOf(*window_, "sourceLabel"),
             QStringLiteral("Recording bench-test.csv (read-only)"));
    QCOMPARE(window_->findChild<QComboBox*>("spanBox")->currentIndex(), 4);
    QVERIFY(!ActionOf(*window_, "liveAction")->isChecked());
    QCOMPARE(EmptyStretches(*window_->View()).size(), std::size_t{1});
    // The input 1 value is 128 in every row with a board, so all four figures agree: 128 × 5 / 255
    // = 2.5098, shown as 2.510 V. Rows without a board must not pull down the minimum or the mean.
    QCOMPARE(TextOf(*window_, "readout1"),
             QStringLiteral("Input 1: latest 2.510 V   min 2.510 V   mean 2.510 V   max 2.510 V"));

    // Live runs go on meanwhile, into the live chart only.
    window_->AddRun(Run(1, RunStatus::kOk, 2, 2));
    QCOMPARE(window_->LiveStore().SamplesAdded(), 2);

    ActionOf(*window_, "liveAction")->trigger();
    QVERIFY(!window_->ShowingRecording());
    QVERIFY(ActionOf(*window_, "liveAction")->isChecked());
    QCOMPARE(TextOf(*window_, "sourceLabel"), QStringLiteral("Live"));
    // Compares addresses: the view must be back on the live store itself, not on a copy.
    QCOMPARE(window_->View()->Store(), &window_->LiveStore());
  }

  // A recording whose end a killed recorder or a power cut left cut opens
  // with the rows before the cut, and says so; switching the language after
  // says it again in the other.
  void aCutFileOpensWithWhatWasKept_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("source");
    // Stops partway through the row, with no line end, as a file does when writing was
    // interrupted.
    const std::string cut = "2026-12-16T04:20:59.000Z,59.000,ok,0E,5";
    QTest::newRow("rows, English")
        << false << QByteArray::fromStdString(kHead + Rows(3) + cut)
        << "Recording cut.csv (read-only) \u2014 last line cut; 3 rows kept";
    QTest::newRow("one row, English")
        << false << QByteArray::fromStdString(kHead + Rows(1) + cut)
        << "Recording cut.csv (read-only) \u2014 last line cut; 1 row kept";
    QTest::newRow("no row, English")
        << false << QByteArray::fromStdString(kHead + cut)
        << "Recording cut.csv (read-only) \u2014 last line cut; 0 rows kept";
    QTest::newRow("rows, French")
        << true << QByteArray::fromStdString(kHead + Rows(3) + cut)
        << "Enregistrement cut.csv (lecture seule) \u2014 derni\u00e8re ligne coup\u00e9e ; 3 "
           "lignes gard\u00e9es";
    // A block of zero bytes after the header counts as a cut last line with no rows kept. French
    // takes the singular after 0, where the English row above has the plural.
    QTest::newRow("no row, French")
        << true << QByteArray::fromStdString(kHead + std::string(512, '\0'))
        << "Enregistrement cut.csv (lecture seule) \u2014 derni\u00e8re ligne coup\u00e9e ; 0 "
           "ligne gard\u00e9e";
    // Here the header line itself is incomplete, so no row can be read and the message is a
    // different one.
    QTest::newRow("before the header, English")
        << false << QByteArray("# volmira\ntime_utc,elaps")
        << "Recording cut.csv (read-only) \u2014 the file ends before its header; opened empty";
    // An empty file is handled like one that ends before its header: it opens, with nothing in it.
    QTest::newRow("before the header, French")
        << true << QByteArray()
        << "Enregistrement cut.csv (lecture seule) \u2014 le fichier s\u2019arr\u00eate avant "
           "son en-t\u00eate ; ouvert vide";
  }
  void aCutFileOpensWithWhatWasKept() {
    QFETCH(bool, french);
    QFETCH(QByteArray, text);
    QFETCH(QString, source);
    QTemporaryDir dir;
    // Loading happens in the other language, so a label whose text was fixed at load time would
    // fail the comparison below.
    window_->SetFrench(!french);
    QVERIFY(window_->LoadRecording(WriteFile(dir.filePath("cut.csv"), text.toStdString())));
    window_->SetFrench(french);
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    // The cut is told in the source label alone; no message box may appear.
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);

    // A whole file after it says nothing of cuts.
    QVERIFY(window_->LoadRecording(WriteFile(dir.filePath("whole.csv"), kHead + Rows(3))));
    // The dash comes only before the note on a cut, so its absence means there is no note.
    QVERIFY(!TextOf(*window_, "sourceLabel").contains(QStringLiteral("\u2014")));
  }

  // While the loading thread is held, the window goes on: timers fire, live
  // runs come in, and the load shows its progress with a way to cancel it.
  void loadingKeepsTheEventLoopGoing() {
    QTemporaryDir dir;
    QString path = WriteFile(dir.filePath("month.csv"), kHead + Rows(600));
    LoadGate gate;
    // Set before the load starts, so that the loading thread meets the gate.
    window_->SetLoadHook(gate.Hook());
    // The lambda borrows the local path, so the dialog must not be opened once this test has
    // returned.
    window_->SetOpenDialog([&](QWidget*, const QString&, const QString&) { return path; });
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    ActionOf(*window_, "openRecordingAction")->trigger();
    // From here until the gate is released the load cannot finish, which makes the checks in
    // between repeatable.
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);

    QVERIFY(window_->Loading());
    QVERIFY(window_->findChild<QWidget*>("loadBar")->isVisible());
    QCOMPARE(TextOf(*window_, "loadLabel"), QStringLiteral("Loading month.csv\u2026"));
    QVERIFY(!ActionOf(*window_, "openRecordingAction")->isEnabled());
    QTimer tick;
    QSignalSpy ticks(&tick, &QTimer::timeout);
    // A zero interval fires each time the event loop comes round, so three ticks show that the GUI
    // thread is not blocked by the load.
    tick.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, kPatienceMs);
    window_->AddRun(Run(0, RunStatus::kOk, 1, 1));
    QCOMPARE(window_->LiveStore().SamplesAdded(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!window_->ShowingRecording());

    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(window_->ShowingRecording());
    QVERIFY(!window_->Loading());
    QVERIFY(!window_->findChild<QWidget*>("loadBar")->isVisible());
    QVERIFY(ActionOf(*window_, "openRecordingAction")->isEnabled());
  }

  void cancelLeavesTheChartAsItWas() {
    QTemporaryDir dir;
    QVERIFY(window_->LoadRecording(WriteFile(dir.filePath("shown.csv"), kHead + Rows(10))));
    // Kept only to compare addresses later: after the cancel the view must still point at this
    // same store.
    const SampleStore* shown = window_->View()->Store();
    const QString source = TextOf(*window_, "sourceLabel");
    LoadGate gate;
    // Set after the first recording was loaded, so only the second load is held.
    window_->SetLoadHook(gate.Hook());
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    window_->StartLoading(WriteFile(dir.filePath("other.csv"), kHead + Rows(600)));
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);

    // Cancelled while the thread is still held, and only then released. In the other order the
    // thread could read on before the click, and the hook could be called more than once.
    window_->findChild<QPushButton*>("cancelLoadButton")->click();
    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);

    // A cancelled load still emits loadFinished, with false, so whoever waits for it is not left
    // waiting.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Stopped at the step it was held at, without reading on.
    QCOMPARE(gate.Calls(), 1);
    QCOMPARE(window_->View()->Store(), shown);
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);
    QVERIFY(!window_->Loading());
    QVERIFY(!window_->findChild<QWidget*>("loadBar")->isVisible());
    QVERIFY(ActionOf(*window_, "openRecordingAction")->isEnabled());
  }

  // A window closed with its parent while a load is under way: the thread
  // is stopped and joined, and nothing of the load is left behind.
  void destroyedDuringALoad() {
    QTemporaryDir dir;
    // Long enough for the window to go while the thread is still reading.
    const QString path = WriteFile(dir.filePath("long.csv"), kHead + Rows(200000));
    LoadGate gate;
    window_->SetLoadHook(gate.Hook());
    window_->StartLoading(path);
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);
    // Released before the window is destroyed, because destruction joins the thread, and a thread
    // still held at the gate could not end.
    gate.Release();
    window_.reset();
    // No copy of the hook may survive, neither in the window nor in the loading thread.
    QCOMPARE(gate.HooksAlive(), 0L);
    window_.emplace();  // for cleanup()
  }

 private:
  // Optional so that a test can destroy the window at a moment of its choosing and build another
  // in its place.
  std::optional<ChartWindow> window_;
};

}  // namespace volmira

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(volmira::ChartLoadingTest)
#include "chart_loading_test.moc"
