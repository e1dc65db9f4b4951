#include "cli/record_loop.h"

namespace volmira::cli {

namespace {

bool WithinLimit(const RecordLimit& limit, const Schedule& schedule, std::int64_t slot,
                 Schedule::Clock::time_point start) {
  if (limit.count && slot >= *limit.count) return false;
  if (limit.duration && schedule.SlotTime(slot) >= start + *limit.duration) return false;
  return true;
}

}  // namespace

RecordProgress RecordOnSchedule(const RecordSettings& settings, RecordClock& clock,
                                const SlotRun& run, const RowSeen& rowSeen) {
  const Schedule::Clock::time_point start = clock.Now();
  Recorder recorder(settings.recorder, RecordingClock{start, std::chrono::system_clock::now()});
  const Schedule schedule(start, settings.interval);
  RecordProgress progress;

  std::int64_t slot = 0;
  while (WithinLimit(settings.limit, schedule, slot, start)) {
    if (!clock.SleepUntil(schedule.SlotTime(slot))) break;
    RunResult result = run(schedule.SlotTime(slot));
    result.startedSteady = schedule.SlotTime(slot);
    result.startedAt = recorder.Clock().WallAt(result.startedSteady);
    recorder.Record(result);
    ++progress.rows;
    if (result.status == RunStatus::kOk) {
      progress.lastInputs = result.inputs;
    } else {
      ++progress.gaps;
    }
    // A stop ends the recording with the row of the run it interrupted.
    if (clock.StopRequested()) {
      if (rowSeen) rowSeen(progress);
      break;
    }
    const std::int64_t next = schedule.NextSlot(slot, clock.Now());
    for (++slot; slot < next && WithinLimit(settings.limit, schedule, slot, start); ++slot) {
      recorder.RecordEvent("late", schedule.SlotTime(slot));
      ++progress.rows;
      ++progress.gaps;
    }
    if (rowSeen) rowSeen(progress);
    slot = next;
  }
  recorder.Stop();
  return progress;
}

}  // namespace volmira::cli
