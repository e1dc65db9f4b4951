// Alarms' notifications as a desktop's notification service receives them,
// on a private bus of the test's own with a stand-in service on it.

#include "app/desktop_notifier.h"

#include <QTest>
#include <memory>
#include <vector>

#include "tests/support/private_bus.h"

namespace volmira {

namespace {

// Long enough for a loaded machine to pass a message through the bus.
constexpr int kDeliveryMs = 30000;

}  // namespace

class DesktopNotifierTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::PrivateBus> bus_;
  std::vector<test::ReceivedNotification>& Received() { return bus_->service.received; }

 private slots:
  void init() { bus_ = std::make_unique<test::PrivateBus>(); }
  void cleanup() { bus_.reset(); }

  void notificationsReachTheServiceInTheirOrder() {
    const QString address = bus_->Start();
    if (address.isEmpty()) QSKIP("no dbus-daemon to start a bus with");
    QVERIFY(bus_->StartService());
    DesktopNotifier notifier(address);
    notifier.Notify(QStringLiteral("Alarm raised: Fan"),
                    QString::fromUtf8("alarm Fan raised: in1 30.4 \xC2\xB0"
                                      "C above 30; out1 1"));
    // The call is on its way, not answered: the service has not had a turn of
    // the loop yet, and a notifier that waited for it would still be waiting.
    QCOMPARE(Received().size(), 0U);
    notifier.Notify(QString::fromUtf8("Alarme lev\xC3\xA9"
                                      "e : Fan"),
                    QStringLiteral("alarm Fan cleared: in1 27.9 \xC2\xB0"
                                   "C below 28; out1 0"));
    QTRY_COMPARE_WITH_TIMEOUT(Received().size(), 2U, kDeliveryMs);
    const test::ReceivedNotification& first = Received()[0];
    QCOMPARE(first.appName, QStringLiteral("Volmira"));
    QCOMPARE(first.replacesId, 0U);
    QCOMPARE(first.icon, QStringLiteral("org.volmira.Volmira"));
    QCOMPARE(first.summary, QStringLiteral("Alarm raised: Fan"));
    QCOMPARE(first.body, QString::fromUtf8("alarm Fan raised: in1 30.4 \xC2\xB0"
                                           "C above 30; out1 1"));
    QCOMPARE(first.expireTimeout, -1);
    QCOMPARE(Received()[1].summary, QString::fromUtf8("Alarme lev\xC3\xA9"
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
      address = bus_->Start();
      if (address.isEmpty()) QSKIP("no dbus-daemon to start a bus with");
    }
    DesktopNotifier notifier(address);
    notifier.Notify(QStringLiteral("Alarm raised: Fan"), QStringLiteral("first"));
    if (!bus) return;
    QVERIFY(bus_->StartService());
    notifier.Notify(QStringLiteral("Alarm raised: Fan"), QStringLiteral("second"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !Received().empty() && Received().back().body == QStringLiteral("second"), kDeliveryMs);
  }
};

}  // namespace volmira

QTEST_GUILESS_MAIN(volmira::DesktopNotifierTest)
#include "desktop_notifier_test.moc"
