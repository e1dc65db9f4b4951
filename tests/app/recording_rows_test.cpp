// Recording from the window: started and stopped through the data menu, every
// run, pause and resume a row of the CSV file, and the file whole when the
// window ends, also while a call into the board hangs.

#include "tests/support/recording_rows.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIODevice>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "recording/boot_clock.h"
#include "recording/recording_file.h"
#include "tests/support/recording_window.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::BoxCloser;
using test::BrokenRows;
using test::Contents;
using test::Rows;
using test::Statuses;

namespace {

const QString kHeader =
    QStringLiteral("time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note");
// What a run shows in the file from its status on, with the board answering
// raw 128 and 179 and the output fields as they start (0, 1, 1, 1).
const QString kOkRow = QStringLiteral("ok,0E,128,2.50980392156863,179,3.50980392156863,");

// A row from its status on; the time and elapsed fields differ every run.
QString FromStatus(const QString& row) {
  return row.section(QLatin1Char(','), 2);
}

}  // namespace

class RecordingRowsTest : public QObject, private test::RecordingWindowTest {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(MakeWindow()); }
  void cleanup() {
    window_.reset();
    QLocale::setDefault(QLocale::c());
  }

  void recordAndStopTakeTurns() {
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
    window_->StartRecording(Path("a.csv"));
    QVERIFY(Form().IsRecording());
    QVERIFY(!Action("recordAction")->isEnabled());
    QVERIFY(Action("stopRecordingAction")->isEnabled());
    window_->RunOneTick();
    window_->StopRecording();
    QVERIFY(!Form().IsRecording());
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());

    // A stopped recording takes nothing more; the next one, into a file that
    // exists (the dialog asked before replacing it), starts that file afresh.
    window_->RunOneTick();
    QCOMPARE(Rows(Path("a.csv")).size(), 1);
    {
      QFile existing(Path("b.csv"));
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("older contents\n");
    }
    window_->StartRecording(Path("b.csv"));
    QVERIFY(Form().IsRecording());
    window_->RunOneTick();
    window_->StopRecording();
    QVERIFY(Contents(Path("b.csv")).startsWith("# volmira "));
    QVERIFY(!Contents(Path("b.csv")).contains("older contents"));
    QCOMPARE(Rows(Path("b.csv")).size(), 1);
    QCOMPARE(Rows(Path("a.csv")).size(), 1);
  }

  // The file of a stopped recording is closed on a thread of its own; a new
  // recording into the same file, started at once, waits for that rather
  // than finding the file still held and refusing it.
  void aFileStoppedCanBeRecordedToAgainAtOnce() {
    const QString path = Path("again.csv");
    const BoxCloser closer(Timer1());
    for (int round = 0; round < 20; ++round) {
      window_->StartRecording(path);
      QVERIFY2(Form().IsRecording(), qPrintable(QString::number(round)));
      window_->RunOneTick();
      window_->StopRecording();
    }
    QCOMPARE(closer.boxes.size(), std::size_t{0});
    QCOMPARE(Rows(path).size(), 1);
  }

  void runsBecomeRows_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("edit5");
    QTest::newRow("C") << QLocale::c() << "2.50980392156863";
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "2,50980392156863";
  }
  void runsBecomeRows() {
    QFETCH(QLocale, locale);
    QFETCH(QString, edit5);
    QLocale::setDefault(locale);
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&Form(), &change);

    window_->StartRecording(Path("runs.csv"));
    window_->RunOneTick();
    window_->RunOneTick();
    window_->StopRecording();

    // The window follows the user's locale; the file never does.
    QCOMPARE(window_->Edit(5)->text(), edit5);
    const QStringList lines = QString::fromUtf8(Contents(Path("runs.csv"))).split('\n');
    QCOMPARE(lines.size(), 8);
    QVERIFY2(lines[0].startsWith("# volmira "), qPrintable(lines[0]));
    QVERIFY2(
        QRegularExpression(QStringLiteral(R"(^# start: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
            .match(lines[1])
            .hasMatch(),
        qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("# interval: 1 s"));
    QCOMPARE(lines[3], QStringLiteral("# board: first free 0925:1234"));
    QCOMPARE(lines[4], kHeader);
    const QRegularExpression timeAndElapsed(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,\d+\.\d{3},)"));
    for (const QString& row : {lines[5], lines[6]}) {
      QVERIFY2(timeAndElapsed.match(row).hasMatch(), qPrintable(row));
      QCOMPARE(FromStatus(row), kOkRow);
    }
    QCOMPARE(lines[7], QString());
  }

  void runWithoutABoardBecomesARow() {
    window_->bus->Unplug(window_->board);
    window_->Controller().Refresh();
    window_->StartRecording(Path("none.csv"));
    window_->RunOneTick();
    window_->StopRecording();
    const QStringList rows = Rows(Path("none.csv"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(FromStatus(rows[0]), QStringLiteral("no-board,,,,,,"));
  }

  void pausesAndResumesBecomeRowsInOrder() {
    window_->StartRecording(Path("pauses.csv"));
    window_->RunOneTick();
    window_->PauseByTyping();
    window_->PauseByTyping();  // already paused: no second row
    QVERIFY(!Timer1()->isActive());
    window_->ResumeByBackgroundClick();
    window_->ResumeByBackgroundClick();  // already running: no second row
    QVERIFY(Timer1()->isActive());
    window_->RunOneTick();
    // An arrow that changes its field pauses through the change, then resumes.
    QTest::mouseClick(window_->Arrow(1, true), Qt::LeftButton);
    QVERIFY(Timer1()->isActive());
    window_->StopRecording();

    QCOMPARE(Statuses(Path("pauses.csv")),
             (QStringList{"ok", "paused", "resumed", "ok", "paused", "resumed"}));
    double previous = 0;
    for (const QString& row : Rows(Path("pauses.csv"))) {
      const double elapsed = row.section(QLatin1Char(','), 1, 1).toDouble();
      QVERIFY2(elapsed >= previous, qPrintable(row));
      previous = elapsed;
      const QString status = row.section(QLatin1Char(','), 2, 2);
      QCOMPARE(FromStatus(row), status == QLatin1String("ok") ? kOkRow : status + ",,,,,,");
    }
  }

  void badOutputIsRecordedBeforeItsBox_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fromStatus");
    QTest::newRow("letters") << "abc"
                             << QString::fromUtf8(
                                    "bad-output,00,,,,,'abc' n'est pas une valeur enti\xC3\xA8"
                                    "re correcte");
    QTest::newRow("comma") << "1,5"
                           << QString::fromUtf8(
                                  "bad-output,00,,,,,\"'1,5' n'est pas une valeur enti\xC3\xA8"
                                  "re correcte\"");
    QTest::newRow("quotes") << "say \"hi\""
                            << QString::fromUtf8(
                                   "bad-output,00,,,,,\"'say \"\"hi\"\"' n'est pas une valeur "
                                   "enti\xC3\xA8re correcte\"");
  }
  void badOutputIsRecordedBeforeItsBox() {
    QFETCH(QString, field);
    QFETCH(QString, fromStatus);
    window_->Edit(4)->setText(field);
    Form().FormMouseDown();
    window_->StartRecording(Path("bad.csv"));
    const std::vector<test::SeenBox> boxes = window_->RunOneTickClosingBoxes();

    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY(Form().IsRecording());
    const QStringList rows = Rows(Path("bad.csv"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(FromStatus(rows[0]), fromStatus);
    QCOMPARE(FromStatus(rows[1]), QStringLiteral("paused,,,,,,"));
  }

  // A tick that comes n whole intervals after the one before (the machine was
  // held up, or asleep) first says so with n - 1 late rows at the missed
  // ticks; a paused timer misses nothing, and its restart counts afresh.
  void ticksThatCouldNotRunBecomeLateRows() {
    BootClock::time_point now{std::chrono::hours(100)};
    Form().SetScheduleClock([&now] { return now; });
    const QString path = Path("late.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    // The fixture's interval is an hour.
    now += std::chrono::minutes(210);
    window_->RunOneTick();
    QCOMPARE(Statuses(path), (QStringList{"ok", "late", "late", "ok"}));
    const QStringList rows = Rows(path);
    QCOMPARE(rows[1].section(QLatin1Char(','), 1, 1), QStringLiteral("3600.000"));
    QCOMPARE(rows[2].section(QLatin1Char(','), 1, 1), QStringLiteral("7200.000"));
    QCOMPARE(rows[3].section(QLatin1Char(','), 1, 1), QStringLiteral("12600.000"));

    window_->PauseByTyping();
    now += std::chrono::hours(5);
    window_->ResumeByBackgroundClick();
    now += std::chrono::minutes(30);
    window_->RunOneTick();
    QCOMPARE(Statuses(path), (QStringList{"ok", "late", "late", "ok", "paused", "resumed", "ok"}));
  }

  void endingTheWindowEndsTheRecording_data() {
    QTest::addColumn<bool>("closed");  // else destroyed without closing
    QTest::newRow("closed") << true;
    QTest::newRow("destroyed") << false;
  }
  void endingTheWindowEndsTheRecording() {
    QFETCH(bool, closed);
    window_->StartRecording(Path("first.csv"));
    window_->RunOneTick();
    window_->StopRecording();
    window_->StartRecording(Path("last.csv"));
    window_->RunOneTick();
    window_->PauseByTyping();
    if (closed) {
      QVERIFY(Form().close());
      QVERIFY(!Form().IsRecording());
      QVERIFY(!Action("stopRecordingAction")->isEnabled());
    }
    window_->Stop();

    QCOMPARE(BrokenRows(Path("first.csv")), QString());
    QCOMPARE(Statuses(Path("first.csv")), QStringList{"ok"});
    QCOMPARE(BrokenRows(Path("last.csv")), QString());
    QCOMPARE(Statuses(Path("last.csv")), (QStringList{"ok", "paused"}));
  }

  // A write into the board that the kernel does not give back: closing the
  // window waits for it nowhere, and the file is whole and let go at once.
  void closingTheWindowWaitsForNoStuckCall() {
    const std::shared_ptr<sim::SimulatedBoard> board = window_->board;
    const QString path = Path("stuck.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    board->hangingWrite = 1;
    window_->RunOneTick();
    QCOMPARE(board->HangingCalls(), 1);

    // Were the close to wait for the call, this lets it go after a while,
    // so that the test fails instead of hanging.
    std::mutex mutex;
    std::condition_variable closed;
    bool windowGone = false;
    bool releasedByWatchdog = false;
    std::thread watchdog([&] {
      std::unique_lock lock(mutex);
      if (!closed.wait_for(lock, std::chrono::seconds(20), [&] { return windowGone; })) {
        releasedByWatchdog = true;
        board->Release();
      }
    });
    QVERIFY(Form().close());
    window_->Stop();
    {
      const std::scoped_lock lock(mutex);
      windowGone = true;
    }
    closed.notify_one();
    watchdog.join();
    QVERIFY2(!releasedByWatchdog, "the window waited for the stuck call");
    QCOMPARE(board->HangingCalls(), 1);

    QCOMPARE(BrokenRows(path), QString());
    QCOMPARE(Statuses(path), (QStringList{"ok", "stuck"}));
    // Not held any more: another recorder may take the file.
    QVERIFY(RecordingFile::Create(path.toStdString(), true) != nullptr);
    board->Release();
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::RecordingRowsTest)
#include "recording_rows_test.moc"
