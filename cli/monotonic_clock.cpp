#include "cli/monotonic_clock.h"

#include <time.h>

#include <algorithm>
#include <cerrno>

namespace volmira::cli {

namespace {

// The one piece of process-wide state: a signal handler can only reach a
// flag like this one, and it does nothing else.
volatile std::sig_atomic_t stopSignalled = 0;

void OnStopSignal(int /*signal*/) {
  stopSignalled = 1;
}

// A signal may land on one of the I/O or sync threads, or just before the
// main thread goes to sleep; waking this often bounds how long it then goes
// unnoticed.
constexpr std::chrono::milliseconds kLongestNap{100};

timespec ToTimespec(Schedule::Clock::time_point at) {
  const auto sinceEpoch = at.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  timespec result{};
  result.tv_sec = static_cast<time_t>(seconds.count());
  result.tv_nsec = static_cast<long>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds).count());
  return result;
}

}  // namespace

MonotonicClock::MonotonicClock() {
  stopSignalled = 0;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Writes to a pipe go on after the handler; the sleep below never does.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &previousInterrupt_);
  sigaction(SIGTERM, &action, &previousTerminate_);
}

MonotonicClock::~MonotonicClock() {
  sigaction(SIGINT, &previousInterrupt_, nullptr);
  sigaction(SIGTERM, &previousTerminate_, nullptr);
}

// steady_clock is CLOCK_MONOTONIC on Linux, so its instants go to
// clock_nanosleep as they are.
Schedule::Clock::time_point MonotonicClock::Now() {
  return Schedule::Clock::now();
}

bool MonotonicClock::SleepUntil(Schedule::Clock::time_point at) {
  while (!StopRequested()) {
    const Schedule::Clock::time_point now = Now();
    if (now >= at) return true;
    const timespec wake = ToTimespec(std::min(at, now + kLongestNap));
    // EINTR: a signal came; the loop looks at the flag.
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
  }
  return false;
}

bool MonotonicClock::StopRequested() const {
  return stopSignalled != 0;
}

}  // namespace volmira::cli
