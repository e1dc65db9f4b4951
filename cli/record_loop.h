#pragma once

// Recording on a fixed schedule: run k starts at start + k * interval on a
// clock that counts suspended time, and every slot gets exactly one row, a
// `late` one for the slots a long run or a suspend made it miss. Each row's
// time of day is read from the wall clock when the row is made, so a clock
// set meanwhile shows from the next row on.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "exchange/run_result.h"
#include "recording/recorder.h"
#include "recording/schedule.h"

namespace volmira::cli {

// Where the loop gets its time and does its waiting; tests hand in one that
// jumps straight to each slot.
class RecordClock {
 public:
  virtual ~RecordClock() = default;
  // The schedule's clock.
  virtual Schedule::Clock::time_point Now() = 0;
  // The time of day, UTC.
  virtual std::chrono::system_clock::time_point Wall() = 0;
  // Waits until `at`; false, at once or early, when asked to stop.
  virtual bool SleepUntil(Schedule::Clock::time_point at) = 0;
  virtual bool StopRequested() const = 0;
  // What must still be done when a second request ends the program at once,
  // from whichever thread hears it: quick, and safe beside the loop.
  virtual void BeforeQuickExit(const std::function<void()>& /*last*/) {}
};

// How many slots to record: --count, --duration, or until stopped.
struct RecordLimit {
  std::optional<std::int64_t> count;
  std::optional<std::chrono::nanoseconds> duration;
};

struct RecordProgress {
  std::int64_t rows = 0;
  // Files of earlier days whose final sync failed; said as they fail.
  std::int64_t unsavedFiles = 0;
  std::int64_t gaps = 0;  // rows that are not "ok"
  std::optional<std::array<std::uint8_t, 2>> lastInputs;
};

struct RecordSettings {
  RecorderOptions recorder;
  // False: no file at all, the rows only go to RowsWritten (a broker takes
  // them instead).
  bool toFile = true;
  std::chrono::nanoseconds interval{};
  RecordLimit limit;
};

// One run for the slot due at the time given; its result's start is then set
// to that time, so that row k always says k intervals.
using SlotRun = std::function<RunResult(Schedule::Clock::time_point slot)>;
using RowSeen = std::function<void(const RecordProgress&)>;
// Told at once when an earlier day's file could not be saved to disk.
using FinishFailed = std::function<void(const std::string&)>;
// Told before each wait for room on the disk at start: why, and how long.
using StartDelayed = std::function<void(const std::string& why, std::chrono::seconds wait)>;
// The rows just written, in order, each once: every other output of the
// recording takes them here, so that it never disagrees with the file.
using RowsWritten = std::function<void(std::span<const CsvRow>)>;
// Each row as it is made, its values filled, before anything takes it: what
// it adds to the row (an alarm's note) is in the file and everywhere else.
using RowMade = std::function<void(CsvRow&)>;

// With no room on the disk (or no quota left) the file cannot even get its
// head: the start is tried again after these waits, doubling, until a stop.
inline constexpr std::chrono::seconds kFirstRoomWait{10};
inline constexpr std::chrono::seconds kLongestRoomWait{3600};

// Creates the file, records until the limit or a stop, then syncs and closes
// it; the schedule starts once the file has its head (at once without a
// file). Throws RecordingError; the file then ends with its last complete row.
RecordProgress RecordOnSchedule(const RecordSettings& settings, RecordClock& clock,
                                const SlotRun& run, const RowSeen& rowSeen = {},
                                const FinishFailed& finishFailed = {},
                                const StartDelayed& startDelayed = {},
                                const RowsWritten& rowsWritten = {}, const RowMade& rowMade = {});

}  // namespace volmira::cli
