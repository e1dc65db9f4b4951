#pragma once

// Desktop notifications for the alarms that ask for one. Sending never waits:
// the desktop's answer, or its silence, is no business of the window's.

#include <QString>
#include <memory>

namespace volmira {

class DesktopNotifier {
 public:
  // On the user's session bus, reached at the first notification.
  DesktopNotifier();
  // On the bus at `busAddress` instead: a private bus of a test.
  explicit DesktopNotifier(QString busAddress);
  ~DesktopNotifier();
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  // Shows `summary` and `body` on the desktop. Does nothing where there is no
  // bus or nobody on it shows notifications.
  void Notify(const QString& summary, const QString& body);

 private:
  struct Bus;
  std::unique_ptr<Bus> bus_;
};

}  // namespace volmira
