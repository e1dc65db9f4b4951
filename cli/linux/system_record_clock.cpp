#include "cli/linux/system_record_clock.h"

#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

#include "posix/checked_call.h"

namespace volmira::cli {

SystemRecordClock::SystemRecordClock() {
  // Blocked here too, in case a caller forgot: the signal descriptor only
  // sees signals that no handler takes first.
  BlockStopSignals();
  const sigset_t set = StopSignals();
  // A throw part way leaves the descriptors made so far to their owners.
  timer_.Reset(CheckedCall(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC), "timerfd_create"));
  signals_.Reset(CheckedCall(::signalfd(-1, &set, SFD_CLOEXEC), "signalfd"));
  stopped_.Reset(CheckedCall(::eventfd(0, EFD_CLOEXEC), "eventfd"));
  quitting_.Reset(CheckedCall(::eventfd(0, EFD_CLOEXEC), "eventfd"));
  watcher_ = std::thread([this] { WatchSignals(); });
}

SystemRecordClock::~SystemRecordClock() {
  const std::uint64_t one = 1;
  static_cast<void>(::write(quitting_.Get(), &one, sizeof one));
  // Joined before the members go: the watcher polls their descriptors.
  watcher_.join();
}

void SystemRecordClock::WatchSignals() {
  for (;;) {
    if (WaitForEither(signals_.Get(), quitting_.Get()) == 1) return;
    signalfd_siginfo info{};
    if (::read(signals_.Get(), &info, sizeof info) != sizeof info) continue;
    const int signal = static_cast<int>(info.ssi_signo);
    int none = 0;
    if (!stopSignal_.compare_exchange_strong(none, signal)) {
      // Asked twice: the user does not want to wait for the run or the
      // sync. Every row already written is whole; what was left to do at
      // once (the alarms' commands ended) is done first.
      {
        const std::scoped_lock lock(lastMutex_);
        if (last_) last_();
      }
      ::_exit(128 + signal);
    }
    const std::uint64_t one = 1;
    static_cast<void>(::write(stopped_.Get(), &one, sizeof one));
  }
}

void SystemRecordClock::BeforeQuickExit(const std::function<void()>& last) {
  const std::scoped_lock lock(lastMutex_);
  last_ = last;
}

Schedule::Clock::time_point SystemRecordClock::Now() {
  return Schedule::Clock::now();
}

std::chrono::system_clock::time_point SystemRecordClock::Wall() {
  return std::chrono::system_clock::now();
}

bool SystemRecordClock::SleepUntil(Schedule::Clock::time_point at) {
  if (StopRequested()) return false;
  const auto sinceBoot = at.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceBoot);
  itimerspec expiry{};
  expiry.it_value.tv_sec = static_cast<time_t>(seconds.count());
  expiry.it_value.tv_nsec = static_cast<long>((sinceBoot - seconds).count());
  // An expiry of zero would disarm the timer instead: the slot is due now.
  if (expiry.it_value.tv_sec == 0 && expiry.it_value.tv_nsec == 0) return true;
  CheckedCall(::timerfd_settime(timer_.Get(), TFD_TIMER_ABSTIME, &expiry, nullptr),
              "timerfd_settime");
  if (WaitForEither(timer_.Get(), stopped_.Get()) == 1) return false;
  std::uint64_t expirations = 0;
  static_cast<void>(::read(timer_.Get(), &expirations, sizeof expirations));
  return true;
}

bool SystemRecordClock::StopRequested() const {
  return stopSignal_.load() != 0;
}

}  // namespace volmira::cli
