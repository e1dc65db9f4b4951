// Recording from the window when the file cannot be made or stops taking
// rows: one box that says why, and the exchange goes on.

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>

#include "app/main_window.h"
#include "recording/recording_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/recording_rows.h"
#include "tests/support/recording_window.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::BoxCloser;
using test::BrokenRows;
using test::Contents;
using test::FileSizeLimit;
using test::Statuses;

namespace {

// How a test makes the file stop taking rows.
enum class WriteFault { kRemoved, kSizeLimit };

}  // namespace

class RecordingFailureTest : public QObject, private test::RecordingWindowTest {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(MakeWindow()); }
  void cleanup() { window_.reset(); }

  void fileThatCannotBeMadeShowsOneBoxAndChangesNothing_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
  }
  void fileThatCannotBeMadeShowsOneBoxAndChangesNothing() {
    QFETCH(bool, paused);
    if (paused) window_->PauseByTyping();
    const QString path = Path("missing/run.csv");
    BoxCloser closer(Timer1());
    window_->StartRecording(path);

    QCOMPARE(closer.boxes.size(), std::size_t{1});
    QCOMPARE(closer.boxes[0].text, "Cannot record to " + path + ": No such file or directory.");
    QVERIFY(!Form().IsRecording());
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
    QCOMPARE(Timer1()->isActive(), !paused);
    QVERIFY(!QFile::exists(path));
  }

  // Replacing a file another recorder (the service, a volmira-cli) is
  // writing: refused with one box, and that recorder's rows stay as they were.
  void fileAnotherRecorderHoldsIsLeftToIt() {
    const QString path = Path("held.csv");
    auto other = RecordingFile::Create(path.toStdString(), false);
    other->Append("the other recorder's row\n");
    BoxCloser closer(Timer1());
    window_->StartRecording(path);

    QCOMPARE(closer.boxes.size(), std::size_t{1});
    QCOMPARE(closer.boxes[0].text,
             "Cannot record to " + path + ": another recorder is writing to it.");
    QVERIFY(!Form().IsRecording());
    other->Append("and its next\n");
    QCOMPARE(Contents(path), QByteArray("the other recorder's row\nand its next\n"));
  }

  void writeErrorEndsTheRecordingAndTheExchangeGoesOn_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("failsOnResume");  // else on a run
    QTest::addColumn<QString>("reason");
    QTest::newRow("removed, run") << int(WriteFault::kRemoved) << false << "the file was removed";
    QTest::newRow("removed, resume") << int(WriteFault::kRemoved) << true << "the file was removed";
    QTest::newRow("size limit, run") << int(WriteFault::kSizeLimit) << false << "File too large";
    QTest::newRow("size limit, resume") << int(WriteFault::kSizeLimit) << true << "File too large";
  }
  void writeErrorEndsTheRecordingAndTheExchangeGoesOn() {
    QFETCH(int, fault);
    QFETCH(bool, failsOnResume);
    QFETCH(QString, reason);
    const QString path = Path("fault.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    if (failsOnResume) window_->PauseByTyping();

    std::optional<FileSizeLimit> limit;
    if (static_cast<WriteFault>(fault) == WriteFault::kRemoved) {
      QVERIFY(QFile::remove(path));
    } else {
      // Room for part of one more row, not all of it.
      limit.emplace(static_cast<rlim_t>(QFileInfo(path).size() + 20));
    }
    BoxCloser closer(Timer1());
    const auto nextRow = [&] {
      if (failsOnResume) {
        window_->ResumeByBackgroundClick();
      } else {
        window_->RunOneTick();
      }
    };
    nextRow();
    if (static_cast<WriteFault>(fault) == WriteFault::kRemoved) {
      // The file's sync thread looks for a removal every kSyncInterval; rows
      // are taken until it has.
      const QDeadlineTimer patience(
          std::chrono::duration_cast<std::chrono::milliseconds>(3 * kSyncInterval));
      while (Form().IsRecording() && !patience.hasExpired()) {
        QTest::qWait(100);
        if (failsOnResume) window_->PauseByTyping();
        nextRow();
      }
    }
    QVERIFY(!Form().IsRecording());
    QTRY_COMPARE(closer.boxes.size(), std::size_t{1});
    QCOMPARE(closer.boxes[0].text, "Recording to " + path + " stopped: " + reason + ".");
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
    QCOMPARE(Action("stopRecordingAction")->text(), QStringLiteral("Stop recording"));
    const QString chartSource = Form().findChild<QLabel*>("sourceLabel")->toolTip();
    QVERIFY2(!chartSource.contains(QStringLiteral("fault")), qPrintable(chartSource));

    // The exchange goes on, recording nothing and showing no other box.
    QVERIFY(Timer1()->isActive());
    window_->board->writes.clear();
    window_->Edit(5)->clear();
    window_->RunOneTick();
    QCoreApplication::processEvents();
    QCOMPARE(window_->board->writes.size(), std::size_t{3});
    QCOMPARE(window_->Edit(5)->text(), QStringLiteral("2.50980392156863"));
    QCOMPARE(closer.boxes.size(), std::size_t{1});
    limit.reset();

    if (static_cast<WriteFault>(fault) == WriteFault::kRemoved) {
      QVERIFY(!QFile::exists(path));
    } else {
      QCOMPARE(BrokenRows(path), QString());
      QCOMPARE(Statuses(path), failsOnResume ? (QStringList{"ok", "paused"}) : QStringList{"ok"});
    }
  }

  // Only the file failed: while its box is open the board still gets its
  // reports every tick, and a bad field met then pauses the exchange as
  // usual, its own box waiting for the first to close.
  void ticksGoOnWhileTheRecordingBoxIsOpen() {
    const QString path = Path("gone.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    QVERIFY(QFile::remove(path));
    // The timer drives the runs here, as it does for the user.
    Timer1()->setInterval(std::chrono::milliseconds(20));
    auto& writes = window_->board->writes;
    std::size_t writesWhenOpen = 0;
    enum class Step { kWaitForBox, kWaitForTicks, kWaitForPause } step = Step::kWaitForBox;
    int ticksWhileOpen = 0;
    bool exchangeHeld = false;
    const QObject countsTicks;  // goes before what it counts
    connect(Timer1(), &QTimer::timeout, &countsTicks, [&] {
      if (step == Step::kWaitForTicks) ++ticksWhileOpen;
    });
    BoxCloser closer(Timer1(), [&] {
      switch (step) {
        case Step::kWaitForBox:
          writesWhenOpen = writes.size();
          step = Step::kWaitForTicks;
          return false;
        case Step::kWaitForTicks:
          // Two ticks of the running timer, with the box open. Many ticks
          // that wrote nothing: the box holds the exchange, and is closed so
          // that the test says so instead of waiting for ever.
          if (writes.size() < writesWhenOpen + 6) {
            exchangeHeld = ticksWhileOpen >= 50;
            return exchangeHeld;
          }
          window_->Edit(4)->setText(QStringLiteral("abc"));  // pauses
          Form().FormMouseDown();                            // and resumes
          step = Step::kWaitForPause;
          return false;
        case Step::kWaitForPause:
          return !Timer1()->isActive();
      }
      return true;
    });
    window_->RunOneTick();
    QTRY_VERIFY_WITH_TIMEOUT(closer.boxes.size() == 2 || exchangeHeld, 30000);
    QVERIFY2(!exchangeHeld, "the board got no report in 50 ticks while the box was open");
    QCOMPARE(closer.boxes.size(), std::size_t{2});
    QCOMPARE(closer.boxes[0].text, "Recording to " + path + " stopped: the file was removed.");
    QCOMPARE(closer.boxes[1].text,
             QString::fromUtf8("'abc' n'est pas une valeur enti\xC3\xA8re correcte."));
    QCOMPARE(closer.mostOpenAtOnce, 1);
    QVERIFY(!Timer1()->isActive());
    QTRY_COMPARE(closer.OpenNow(), 0);
  }

  void writeErrorDuringAnErrorBoxWaitsForIt() {
    window_->Edit(4)->setText(QStringLiteral("abc"));
    Form().FormMouseDown();
    const QString path = Path("both.csv");
    window_->StartRecording(path);
    const FileSizeLimit full(static_cast<rlim_t>(QFileInfo(path).size()));
    BoxCloser closer(Timer1());
    window_->RunOneTick();

    QTRY_COMPARE(closer.boxes.size(), std::size_t{2});
    QCOMPARE(closer.boxes[0].text,
             QString::fromUtf8("'abc' n'est pas une valeur enti\xC3\xA8re correcte."));
    QCOMPARE(closer.boxes[1].text, "Recording to " + path + " stopped: File too large.");
    QCOMPARE(closer.mostOpenAtOnce, 1);
    QVERIFY(!Form().IsRecording());
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::RecordingFailureTest)
#include "recording_failure_test.moc"
