#pragma once

// The clock a recording's schedule runs on. Unlike steady_clock it goes on
// counting while the machine is suspended, so that the slots slept through
// are due when the machine wakes, and become `late` rows.

#include <chrono>
#include <cstdint>

namespace volmira {

struct BootClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};

}  // namespace volmira
