#pragma once

// A D-Bus bus of the test's own, with a stand-in for the desktop's
// notification service on it: what the alarms' notifications are tested
// against, away from the user's desktop.

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <vector>

namespace volmira::test {

struct ReceivedNotification {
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
  std::vector<ReceivedNotification> received;

 public slots:
  // NOLINTNEXTLINE(readability-identifier-naming): the service's own method name
  uint Notify(const QString& appName, uint replacesId, const QString& icon, const QString& summary,
              const QString& body, const QStringList& /*actions*/, const QVariantMap& /*hints*/,
              int expireTimeout) {
    received.push_back({appName, replacesId, icon, summary, body, expireTimeout});
    return static_cast<uint>(received.size());
  }
};

class PrivateBus {
 public:
  static constexpr int kStartMs = 30000;

  PrivateBus() = default;
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  ~PrivateBus() {
    if (serviceBus_) {
      serviceBus_.reset();
      QDBusConnection::disconnectFromBus(kServiceConnection);
    }
    if (daemon_.state() != QProcess::NotRunning) {
      daemon_.terminate();
      daemon_.waitForFinished(kStartMs);
    }
  }

  // Starts the bus; its address, empty where dbus-daemon is missing or did
  // not start.
  QString Start() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return {};
    daemon_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
    if (!daemon_.waitForStarted(kStartMs)) return {};
    while (!daemon_.canReadLine()) {
      if (!daemon_.waitForReadyRead(kStartMs)) return {};
    }
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    return address_;
  }

  // The stand-in service on the bus from now on.
  bool StartService() {
    serviceBus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address_, kServiceConnection));
    return serviceBus_->isConnected() &&
           serviceBus_->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                       QDBusConnection::ExportAllSlots) &&
           serviceBus_->registerService(QStringLiteral("org.freedesktop.Notifications"));
  }

  FakeNotificationService service;

 private:
  static inline const QString kServiceConnection = QStringLiteral("fake notification service");

  QProcess daemon_;
  QString address_;
  std::unique_ptr<QDBusConnection> serviceBus_;
};

}  // namespace volmira::test
