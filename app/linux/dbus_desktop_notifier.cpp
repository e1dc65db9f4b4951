// Notifications through the freedesktop notification service on the session
// bus (org.freedesktop.Notifications, Notify).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <utility>

#include "app/desktop_notifier.h"

namespace volmira {

namespace {

constexpr auto kService = "org.freedesktop.Notifications";
constexpr auto kPath = "/org/freedesktop/Notifications";
constexpr auto kInterface = "org.freedesktop.Notifications";
// The icon of the desktop entry.
constexpr auto kIcon = "org.volmira.Volmira";
// The service's own default for how long a notification stays.
constexpr int kServerChosenTimeout = -1;

}  // namespace

struct DesktopNotifier::Bus {
  // Empty: the session bus.
  QString address;
  // Connected at the first notification: a window whose alarms never notify
  // never touches the bus.
  std::optional<QDBusConnection> connection;

  ~Bus() {
    const bool ownConnection = connection && !address.isEmpty();
    // Qt closes a connection once the last object referring to it has gone.
    connection.reset();
    if (ownConnection) QDBusConnection::disconnectFromBus(ConnectionName());
  }

  // What Qt knows a private bus's connection by, in this process.
  QString ConnectionName() const { return QStringLiteral("volmira-notifier ") + address; }

  QDBusConnection& Connection() {
    if (!connection) {
      connection = address.isEmpty() ? QDBusConnection::sessionBus()
                                     : QDBusConnection::connectToBus(address, ConnectionName());
    }
    return *connection;
  }
};

DesktopNotifier::DesktopNotifier() : bus_(std::make_unique<Bus>()) {}

DesktopNotifier::DesktopNotifier(QString busAddress) : bus_(std::make_unique<Bus>()) {
  bus_->address = std::move(busAddress);
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const QString& summary, const QString& body) {
  QDBusConnection& bus = bus_->Connection();
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                     QLatin1String(kInterface), QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  call << QStringLiteral("Volmira") << 0U << QLatin1String(kIcon) << summary << body
       << QStringList() << QVariantMap() << kServerChosenTimeout;
  // The answer (the notification's id) is of no use to us; a desktop that
  // hangs must never hold the window up.
  bus.asyncCall(call);
}

}  // namespace volmira
