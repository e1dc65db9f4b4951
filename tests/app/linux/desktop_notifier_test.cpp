// Alarms' notifications as a desktop's notification service receives them,
// on a private bus of the test's own with a stand-in service on it.

#include "app/desktop_notifier.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace volmira {

namespace {

struct Received {
  QString appName;
  uint replacesId = 0;
  QString icon;
  QString summary;
  QString body;
  int expireTimeout = 0;
};

// Answers Notify as a desktop does, keeping what it was sent.
class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  std::vector<Received> received;

 public slots:
  // NOLINTNEXTLINE(readability-identifier-naming): the service's own method name
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& /*actions*/, const QVariantMap& /*hints*/,
              int expireTimeout) {
    received.push_back({appName, replacesId, icon, summary, body, expireTimeout});
    return static_cast<uint>(received.size());
  }
};

constexpr int kBusStartMs = 30000;
// Long enough for a loaded machine to pass a message through the bus.
constexpr int kDeliveryMs = 30000;

}  // namespace

class DesktopNotifierTest : public QObject {
  Q_OBJECT

 private:
  // A bus of the test's own; its address, empty when it did not start.
  QString StartBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return {};
    daemon_ = std::make_unique<QProcess>();
    daemon_->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                            QStringLiteral("--print-address")});
    if (!daemon_->waitForStarted(kBusStartMs)) return {};
    while (!daemon_->canReadLine()) {
      if (!daemon_->waitForReadyRead(kBusStartMs)) return {};
    }
    return QString::fromUtf8(daemon_->readLine()).trimmed();
  }

  // The stand-in service on the bus at `address`.
  bool StartService(const QString& address) {
    serviceBus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address, QStringLiteral("fake notification service")));
    return serviceBus_->isConnected() &&
           serviceBus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service_,
                                       QDBusConnection::ExportAllSlots) &&
           serviceBus_->registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  FakeNotificationService service_;
  std::unique_ptr<QProcess> daemon_;
  std::unique_ptr<QDBusConnection> serviceBus_;

 private slots:
  void cleanup() {
    service_.received.clear();
    if (serviceBus_) {
      serviceBus_.reset();
      QDBusConnection::disconnectFromBus(QStringLiteral("fake notification service"));
    }
    if (daemon_) {
      daemon_->terminate();
      daemon_->waitForFinished(kBusStartMs);
      daemon_.reset();
    }
  }

  void notificationsReachTheServiceInTheirOrder() {
    const QString address = StartBus();
    if (address.isEmpty()) QSKIP("no dbus-daemon to start a bus with");
    QVERIFY(StartService(address));
    DesktopNotifier notifier(address);
    notifier.Notify(QStringLiteral("Alarm raised: Fan"),
                    QString::fromUtf8("alarm Fan raised: in1 30.4 \xC2\xB0"
                                      "C above 30; out1 1"));
    // The call is on its way, not answered: the service has not had a turn of
    // the loop yet, and a notifier that waited for it would still be waiting.
    QCOMPARE(service_.received.size(), 0U);
    notifier.Notify(QString::fromUtf8("Alarme lev\xC3\xA9"
                                      "e : Fan"),
                    QStringLiteral("alarm Fan cleared: in1 27.9 \xC2\xB0"
                                   "C below 28; out1 0"));
    QTRY_COMPARE_WITH_TIMEOUT(service_.received.size(), 2U, kDeliveryMs);
    const Received& first = service_.received[0];
    QCOMPARE(first.appName, QStringLiteral("Volmira"));
    QCOMPARE(first.replacesId, 0U);
    QCOMPARE(first.icon, QStringLiteral("org.volmira.Volmira"));
    QCOMPARE(first.summary, QStringLiteral("Alarm raised: Fan"));
    QCOMPARE(first.body, QString::fromUtf8("alarm Fan raised: in1 30.4 \xC2\xB0"
                                           "C above 30; out1 1"));
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(service_.received[1].summary, QString::fromUtf8("Alarme lev\xC3\xA9"
                                                             "e : Fan"));
  }

  // Without a bus, or with nobody showing notifications on it, a
  // notification is dropped and the window goes on; a service that comes
  // later gets the notifications from then on.
  void nobodyToShowItDropsIt_data() {
    QTest::addColumn<bool>("bus");
    QTest::newRow("no bus") << false;
    QTest::newRow("bus without the service") << true;
  }
  void nobodyToShowItDropsIt() {
    QFETCH(bool, bus);
    QString address = QStringLiteral("unix:path=/nonexistent/volmira-test-bus");
    if (bus) {
      address = StartBus();
      if (address.isEmpty()) QSKIP("no dbus-daemon to start a bus with");
    }
    DesktopNotifier notifier(address);
    notifier.Notify(QStringLiteral("Alarm raised: Fan"), QStringLiteral("first"));
    if (!bus) return;
    QVERIFY(StartService(address));
    notifier.Notify(QStringLiteral("Alarm raised: Fan"), QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !service_.received.empty() && service_.received.back().body == QStringLiteral("second"),
        kDeliveryMs);
  }
};

}  // namespace volmira

QTEST_GUILESS_MAIN(volmira::DesktopNotifierTest)
#include "desktop_notifier_test.moc"
