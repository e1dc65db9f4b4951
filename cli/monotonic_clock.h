#pragma once

// The record loop's clock in the real program: CLOCK_MONOTONIC, absolute
// sleeps, and SIGINT or SIGTERM as the request to stop.

#include <csignal>

#include "cli/record_loop.h"

namespace volmira::cli {

// Catches SIGINT and SIGTERM while it exists and puts the previous handlers
// back when it goes. One at a time.
class MonotonicClock : public RecordClock {
 public:
  MonotonicClock();
  MonotonicClock(const MonotonicClock&) = delete;
  MonotonicClock& operator=(const MonotonicClock&) = delete;
  ~MonotonicClock() override;

  Schedule::Clock::time_point Now() override;
  bool SleepUntil(Schedule::Clock::time_point at) override;
  bool StopRequested() const override;

 private:
  struct sigaction previousInterrupt_ {};
  struct sigaction previousTerminate_ {};
};

}  // namespace volmira::cli
