#pragma once

// The alarms of a setup at work on a recording's rows: each row is judged,
// the commands it calls for are started, and every note lands in the row
// before it is written. The window and volmira-cli both drive one of these
// from their run loops, so that the same rows bring about the same notes.
// One thread's: the run loop's.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "alarm/judge.h"
#include "alarm/linux/command_runner.h"
#include "recording/boot_clock.h"
#include "recording/csv_format.h"
#include "setup/setup.h"

namespace volmira::alarm {

class AlarmSession {
 public:
  // A setup without alarms: does nothing, costs nothing.
  explicit AlarmSession(std::shared_ptr<const setup::Setup> setup);

  // For each row before it is written: notes the commands that ended, judges
  // the row, starts the commands it calls for (one still running, or one
  // that cannot start, is noted), and appends every note to row.note, joined
  // with "; " after any note the row had. Returns the outputs the alarms
  // set, to be sent in the next run: the caller applies them over its own.
  std::array<std::optional<bool>, 4> Apply(CsvRow& row, BootClock::time_point now);

  // The events of the last Apply, for those who tell of them in their own way.
  const std::vector<AlarmEvent>& LastEvents() const { return lastEvents_; }
  bool Raised(std::size_t alarm) const { return judge_.Raised(alarm); }
  const setup::Setup& Setup() const { return *setup_; }
  // The commands' process groups, for a thread that must end them at once.
  std::shared_ptr<RunningGroups> CommandGroups() const { return runner_.Groups(); }

 private:
  std::shared_ptr<const setup::Setup> setup_;
  AlarmJudge judge_;
  std::vector<AlarmEvent> lastEvents_;
  // Its destruction stops, within a bounded time, the commands still running.
  CommandRunner runner_;
};

}  // namespace volmira::alarm
