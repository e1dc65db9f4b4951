#pragma once

// The record loop's clock in the real program: the schedule on CLOCK_BOOTTIME,
// waited for with an absolute timer, the time of day from the system, and
// SIGINT, SIGTERM or SIGHUP as the request to stop. The first such signal
// ends the recording after the run under way has its row and the file is
// synced; a second one ends the program at once, with 128 + its number.

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "cli/linux/stop_signals.h"
#include "cli/record_loop.h"
#include "posix/unique_fd.h"

namespace volmira::cli {

class SystemRecordClock : public RecordClock {
 public:
  // Throws std::system_error when the system gives no timer or signal
  // descriptor.
  SystemRecordClock();
  SystemRecordClock(const SystemRecordClock&) = delete;
  SystemRecordClock& operator=(const SystemRecordClock&) = delete;
  ~SystemRecordClock() override;

  Schedule::Clock::time_point Now() override;
  std::chrono::system_clock::time_point Wall() override;
  // Sleeps in one wait on the timer and on the stop request: it wakes once
  // per slot, not to look at a flag.
  bool SleepUntil(Schedule::Clock::time_point at) override;
  bool StopRequested() const override;
  void BeforeQuickExit(const std::function<void()>& last) override;

 private:
  void WatchSignals();

  UniqueFd timer_;     // timerfd on CLOCK_BOOTTIME
  UniqueFd signals_;   // signalfd of the stop signals
  UniqueFd stopped_;   // eventfd: the first stop signal came
  UniqueFd quitting_;  // eventfd: the clock goes, and its watcher with it
  std::atomic<int> stopSignal_ = 0;
  std::mutex lastMutex_;
  std::function<void()> last_;  // under lastMutex_
  std::thread watcher_;         // last: it starts once the descriptors exist
};

}  // namespace volmira::cli
