#pragma once

// A clock for the record loop that never waits: sleeping jumps to the slot,
// and a run "takes" whatever time the test adds.

#include <chrono>
#include <cstdint>

#include "cli/record_loop.h"

namespace volmira::cli::test {

class FakeRecordClock : public RecordClock {
 public:
  Schedule::Clock::time_point Now() override { return now; }
  bool SleepUntil(Schedule::Clock::time_point at) override {
    if (stop) return false;
    if (at > now) now = at;
    ++sleeps;
    return true;
  }
  bool StopRequested() const override { return stop; }

  // Far from zero, so that nothing can pass for an unset time.
  Schedule::Clock::time_point now{std::chrono::hours(1000)};
  bool stop = false;
  std::int64_t sleeps = 0;
};

}  // namespace volmira::cli::test
