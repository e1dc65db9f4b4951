// The fallback device notices of systems without udevd: hidraw nodes coming
// and going in a watched directory, here a temporary one standing in for /dev.

#include "hotplug/linux/dev_directory_notifier.h"

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace volmira {

class DevDirectoryNotifierTest : public QObject {
  Q_OBJECT

 private:
  // inotify queues an event before the call that caused it returns, so one
  // pass of the event loop delivers everything done so far.
  static void DeliverPending() { QCoreApplication::processEvents(); }

  bool Make(const QString& name) const {
    QFile file(dir_->filePath(name));
    return file.open(QIODevice::WriteOnly);
  }
  bool Remove(const QString& name) const { return QFile::remove(dir_->filePath(name)); }
  bool Rename(const QString& from, const QString& to) const {
    return QFile::rename(dir_->filePath(from), dir_->filePath(to));
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<QObject> owner_;
  DeviceChangeNotifier* notifier_ = nullptr;
  std::unique_ptr<QSignalSpy> changes_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    owner_ = std::make_unique<QObject>();
    notifier_ = CreateDevDirectoryNotifier(dir_->path().toStdString(), owner_.get());
    QVERIFY(notifier_ != nullptr);
    changes_ = std::make_unique<QSignalSpy>(notifier_, &DeviceChangeNotifier::DevicesChanged);
  }
  void cleanup() {
    changes_.reset();
    owner_.reset();
    dir_.reset();
  }

  void hidrawNodeComingAndGoingIsAChangeEachTime() {
    QVERIFY(Make(QStringLiteral("hidraw7")));
    QVERIFY(changes_->wait());
    QCOMPARE(changes_->count(), 1);

    QVERIFY(Remove(QStringLiteral("hidraw7")));
    QVERIFY(changes_->wait());
    QCOMPARE(changes_->count(), 2);
  }

  void otherNodesChangeNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("serial port") << "ttyS0";
    QTest::newRow("input event node") << "event3";
    QTest::newRow("hiddev node") << "hiddev0";
  }
  void otherNodesChangeNothing() {
    QFETCH(QString, name);
    QVERIFY(Make(name));
    DeliverPending();
    QVERIFY(Remove(name));
    DeliverPending();
    QCOMPARE(changes_->count(), 0);
  }

  void burstOfChangesIsOneNotice() {
    // An unplug and the next device's plug-in before the loop gets to them:
    // the node gone and back, with other nodes in between.
    QVERIFY(Make(QStringLiteral("hidraw0")));
    QVERIFY(Make(QStringLiteral("hidraw1")));
    QVERIFY(Make(QStringLiteral("ttyS0")));
    QVERIFY(Remove(QStringLiteral("hidraw0")));
    QVERIFY(Make(QStringLiteral("hidraw0")));
    DeliverPending();
    QCOMPARE(changes_->count(), 1);
  }

  void hidrawNodeRenamedInOrOutIsAChange() {
    QVERIFY(Make(QStringLiteral("staging")));
    DeliverPending();
    QVERIFY(Rename(QStringLiteral("staging"), QStringLiteral("hidraw2")));
    DeliverPending();
    QCOMPARE(changes_->count(), 1);
    QVERIFY(Rename(QStringLiteral("hidraw2"), QStringLiteral("staging")));
    DeliverPending();
    QCOMPARE(changes_->count(), 2);
  }

  void directoryThatCannotBeWatchedGivesNoNotifier() {
    QObject owner;
    QCOMPARE(
        CreateDevDirectoryNotifier(dir_->filePath(QStringLiteral("missing")).toStdString(), &owner),
        nullptr);
    QVERIFY(Make(QStringLiteral("not-a-directory")));
    QCOMPARE(CreateDevDirectoryNotifier(
                 dir_->filePath(QStringLiteral("not-a-directory")).toStdString(), &owner),
             nullptr);
  }
};

}  // namespace volmira

QTEST_GUILESS_MAIN(volmira::DevDirectoryNotifierTest)
#include "dev_directory_notifier_test.moc"
