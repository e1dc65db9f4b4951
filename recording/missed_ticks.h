#pragma once

// The ticks a repeating timer should have given but did not, because the
// machine was too busy or asleep: a recording says so with a `late` row for
// each, so that its rows keep their pace.

#include <chrono>
#include <vector>

#include "recording/boot_clock.h"
#include "recording/csv_format.h"

namespace volmira {

// The tick that came at `now`, `n` whole intervals after the previous one (or
// after the timer's restart) at `last`, missed n - 1 ticks; a row for each,
// at its due time: `wallNow` less how long ago that was, and its time since
// `recordingStart`. None when n < 2.
std::vector<CsvRow> MissedTickRows(BootClock::time_point last, BootClock::time_point now,
                                   std::chrono::nanoseconds interval,
                                   BootClock::time_point recordingStart,
                                   std::chrono::system_clock::time_point wallNow);

}  // namespace volmira
