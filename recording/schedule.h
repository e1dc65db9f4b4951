#pragma once

// Runs on a fixed schedule: slot k is due at start + k * interval on a clock
// that counts suspended time, so timestamps never drift. A run that overruns,
// or a suspend, makes the slots it missed late ones: every slot gets exactly
// one row.

#include <chrono>
#include <cstdint>

#include "recording/boot_clock.h"

namespace volmira {

class Schedule {
 public:
  using Clock = BootClock;

  Schedule(Clock::time_point start, Clock::duration interval)
      : start_(start), interval_(interval) {}

  Clock::time_point SlotTime(std::int64_t slot) const { return start_ + slot * interval_; }

  // After the run of slot `done` ended at `now`: the next slot to run. The
  // slots between `done` and it were missed. A slot due exactly now is not.
  std::int64_t NextSlot(std::int64_t done, Clock::time_point now) const {
    std::int64_t next = done + 1;
    if (now > SlotTime(next)) {
      const auto behind = now - start_;
      next = behind / interval_;
      if (SlotTime(next) < now) ++next;
    }
    return next;
  }

  Clock::duration Interval() const { return interval_; }

 private:
  Clock::time_point start_;
  Clock::duration interval_;
};

}  // namespace volmira
