/*
 * Reads CLOCK_BOOTTIME, which keeps counting while the machine is suspended, as a BootClock time
 * point.
 */
#include <time.h>

#include "recording/boot_clock.h"

namespace volmira {

BootClock::time_point BootClock::now() noexcept {
  timespec now{};
  ::clock_gettime(CLOCK_BOOTTIME, &now);
  return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
}

}  // namespace volmira
