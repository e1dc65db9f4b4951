#include "app/desktop_notifier.h"

namespace volmira {

// Without a notification service of the platform's own, alarms say
// themselves in the recording's notes and the data menu alone.
struct DesktopNotifier::Bus {};

DesktopNotifier::DesktopNotifier() = default;
DesktopNotifier::DesktopNotifier(QString /*busAddress*/) {}
DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const QString& /*summary*/, const QString& /*body*/) {}

}  // namespace volmira
