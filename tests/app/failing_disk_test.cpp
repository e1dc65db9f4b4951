// The window's recording on a disk that takes rows but cannot sync them (every
// fdatasync fails with EIO, tests/support/disk_faults.cpp loaded for the whole
// test): the failure is a box as for a failed write, whether it comes with the
// periodic sync while recording or with the final one after Stop recording.

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>

#include "app/main_window.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::BoxCloser;
using test::WindowFixture;

class FailingDiskTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_.emplace();
    QVERIFY(window_->Start());
  }
  void cleanup() { window_.reset(); }

  void theFinalSyncFailingAfterStopIsSaid() {
    const QString path = dir_.filePath(QStringLiteral("stopped.csv"));
    window_->StartRecording(path);
    window_->RunOneTick();
    BoxCloser closer(window_->Timer1());
    window_->StopRecording();

    QTRY_COMPARE_WITH_TIMEOUT(closer.boxes.size(), std::size_t{1}, 30000);
    QCOMPARE(closer.boxes[0].text,
             "Recording to " + path + " could not be saved to disk: Input/output error.");
    // The row was taken before: the file keeps it.
    QVERIFY(QFile::exists(path));
    QVERIFY(QString::fromUtf8(ReadAll(path)).contains(QStringLiteral(",ok,")));
  }

  void aSyncFailingWhileRecordingEndsTheRecording() {
    const QString path = dir_.filePath(QStringLiteral("running.csv"));
    window_->StartRecording(path);
    window_->Timer1()->setInterval(std::chrono::milliseconds(100));
    BoxCloser closer(window_->Timer1());
    // The sync thread syncs every 10 s; the next tick after that says it.
    QTRY_COMPARE_WITH_TIMEOUT(closer.boxes.size(), std::size_t{1}, 60000);
    QCOMPARE(
        closer.boxes[0].text,
        "Recording to " + path + " stopped: it could not be saved to disk: Input/output error.");
    QVERIFY(!window_->Form().IsRecording());
    // No second box for the same failure when the file is finished.
    QTest::qWait(200);
    QCOMPARE(closer.boxes.size(), std::size_t{1});
  }

 private:
  static QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir dir_;
  std::optional<WindowFixture> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::FailingDiskTest)
#include "failing_disk_test.moc"
