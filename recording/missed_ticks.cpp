/*
 * Fills the gap between two timer ticks with "late" rows, oldest first, stepping due times forward
 * from the previous tick.
 */
#include "recording/missed_ticks.h"

#include <cstdint>

namespace volmira {

std::vector<CsvRow> MissedTickRows(BootClock::time_point last, BootClock::time_point now,
                                   std::chrono::nanoseconds interval,
                                   BootClock::time_point recordingStart,
                                   std::chrono::system_clock::time_point wallNow) {
  std::vector<CsvRow> rows;
  if (interval <= std::chrono::nanoseconds::zero() || now <= last) return rows;
  const std::int64_t intervals = (now - last) / interval;
  // A gap of 3.5 intervals counts as 3 and gives rows for k = 1 and 2; the third is the tick that
  // came.
  for (std::int64_t k = 1; k < intervals; ++k) {
    const BootClock::time_point due = last + k * interval;
    CsvRow row;
    row.time = wallNow - std::chrono::duration_cast<std::chrono::system_clock::duration>(now - due);
    row.elapsed = due - recordingStart;
    row.status = "late";
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace volmira
