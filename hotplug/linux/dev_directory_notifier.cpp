#include "hotplug/linux/dev_directory_notifier.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "posix/unique_fd.h"

namespace volmira {

namespace {

class DevDirectoryNotifier : public DeviceChangeNotifier {
 public:
  DevDirectoryNotifier(UniqueFd inotify, QObject* parent)
      : DeviceChangeNotifier(parent),
        inotify_(std::move(inotify)),
        notifier_(inotify_.Get(), QSocketNotifier::Read, this) {
    connect(&notifier_, &QSocketNotifier::activated, this, &DevDirectoryNotifier::Drain);
  }

 private:
  void Drain() {
    // One refresh for a burst of events: the queue is read until it is empty.
    alignas(inotify_event) std::array<char, 4096> buffer{};
    bool changed = false;
    for (;;) {
      const ssize_t got = ::read(inotify_.Get(), buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      const auto end = static_cast<std::size_t>(got);
      for (std::size_t at = 0; at + sizeof(inotify_event) <= end;) {
        inotify_event event{};
        std::memcpy(&event, buffer.data() + at, sizeof event);
        const std::string_view name = event.len > 0
                                          ? std::string_view(buffer.data() + at + sizeof event)
                                          : std::string_view();
        // Events lost to a full queue may have been about any node.
        if ((event.mask & IN_Q_OVERFLOW) != 0 || name.starts_with("hidraw")) changed = true;
        at += sizeof event + event.len;
      }
    }
    if (changed) emit DevicesChanged();
  }

  // Declared first so that the notifier polling it is gone before it closes.
  UniqueFd inotify_;
  QSocketNotifier notifier_;
};

}  // namespace

DeviceChangeNotifier* CreateDevDirectoryNotifier(const std::string& directory, QObject* parent) {
  UniqueFd inotify(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // Only nodes coming and going change the list. Every run opens the board
  // afresh, so a node whose permissions change needs no new list.
  constexpr std::uint32_t kEvents =
      IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR;
  if (!inotify || inotify_add_watch(inotify.Get(), directory.c_str(), kEvents) < 0) {
    return nullptr;
  }
  return new DevDirectoryNotifier(std::move(inotify), parent);
}

}  // namespace volmira
