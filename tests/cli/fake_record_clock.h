#pragma once

// A clock for the record loop that never waits: sleeping jumps to the slot,
// and a run "takes" whatever time the test adds.

#include <chrono>
#include <cstdint>
#include <functional>

#include "cli/record_loop.h"

namespace volmira::cli::test {

class FakeRecordClock : public RecordClock {
 public:
  Schedule::Clock::time_point Now() override { return now; }
  // The time of day moves with the schedule's clock, and jumps when a test
  // sets the clock (`wallStep`).
  std::chrono::system_clock::time_point Wall() override {
    return wallAtZero +
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now.time_since_epoch()) +
           wallStep;
  }
  bool SleepUntil(Schedule::Clock::time_point at) override {
    if (stop) return false;
    if (at > now) now = at;
    ++sleeps;
    if (whileAsleep) whileAsleep(sleeps);
    return true;
  }
  // Sets the start's time of day, at `now`.
  void StartAt(std::chrono::system_clock::time_point wall) {
    wallAtZero = wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            now.time_since_epoch());
  }
  bool StopRequested() const override { return stop; }

  // Far from zero, so that nothing can pass for an unset time.
  Schedule::Clock::time_point now{std::chrono::hours(1000)};
  // So that the start, at `now`, is 2026-12-16T09:00:00Z.
  std::chrono::system_clock::time_point wallAtZero =
      std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + std::chrono::hours(9) -
      std::chrono::hours(1000);
  std::chrono::system_clock::duration wallStep{};
  bool stop = false;
  std::int64_t sleeps = 0;
  // What else happens during sleep number n (a suspend, a clock set).
  std::function<void(std::int64_t n)> whileAsleep;
};

}  // namespace volmira::cli::test
