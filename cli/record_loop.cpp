#include "cli/record_loop.h"

#include <vector>

namespace volmira::cli {

namespace {

bool WithinLimit(const RecordLimit& limit, const Schedule& schedule, std::int64_t slot,
                 Schedule::Clock::time_point start) {
  if (limit.count && slot >= *limit.count) return false;
  if (limit.duration && schedule.SlotTime(slot) >= start + *limit.duration) return false;
  return true;
}

// The loop's own bookkeeping around the recorder: rows in order, late ones
// written in one go, failures of earlier days' files said at once.
class Rows {
 public:
  Rows(Recorder& recorder, RecordProgress& progress, const FinishFailed& finishFailed)
      : recorder_(recorder), progress_(progress), finishFailed_(finishFailed) {}

  void Add(CsvRow row) {
    if (row.status == "ok") {
      progress_.lastInputs = row.inputs;
    } else {
      ++progress_.gaps;
    }
    ++progress_.rows;
    pending_.push_back(std::move(row));
  }

  void Write() {
    recorder_.AppendRows(pending_);
    pending_.clear();
    for (const std::string& failure : recorder_.TakeFinishFailures()) {
      ++progress_.unsavedFiles;
      if (finishFailed_) finishFailed_(failure);
    }
  }

 private:
  Recorder& recorder_;
  RecordProgress& progress_;
  const FinishFailed& finishFailed_;
  std::vector<CsvRow> pending_;
};

}  // namespace

RecordProgress RecordOnSchedule(const RecordSettings& settings, RecordClock& clock,
                                const SlotRun& run, const RowSeen& rowSeen,
                                const FinishFailed& finishFailed) {
  const Schedule::Clock::time_point start = clock.Now();
  Recorder recorder(settings.recorder,
                    RecordingClock{std::chrono::steady_clock::now(), clock.Wall()});
  const Schedule schedule(start, settings.interval);
  RecordProgress progress;
  Rows rows(recorder, progress, finishFailed);

  // Rows for the slots from `slot` up to `next`, missed: each stamped with
  // when it was due, by the wall clock read now.
  const auto late = [&](std::int64_t slot, std::int64_t next) {
    const auto now = clock.Now();
    const auto wall = clock.Wall();
    for (; slot < next && WithinLimit(settings.limit, schedule, slot, start); ++slot) {
      CsvRow row;
      row.time = wall - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                            now - schedule.SlotTime(slot));
      row.elapsed = schedule.SlotTime(slot) - start;
      row.status = "late";
      rows.Add(std::move(row));
    }
  };

  std::int64_t slot = 0;
  while (WithinLimit(settings.limit, schedule, slot, start)) {
    if (!clock.SleepUntil(schedule.SlotTime(slot))) break;
    // Woken after the next slot was due too (a suspend, a stopped process):
    // every slot that has come meanwhile is late, as after a long run.
    if (const auto now = clock.Now(); now >= schedule.SlotTime(slot + 1)) {
      const std::int64_t next = schedule.NextSlot(slot, now);
      late(slot, next);
      rows.Write();
      if (rowSeen) rowSeen(progress);
      slot = next;
      continue;
    }
    const auto wall = clock.Wall();
    const RunResult result = run(schedule.SlotTime(slot));
    rows.Add(RowOfRun(result, wall, schedule.SlotTime(slot) - start));
    // A stop ends the recording with the row of the run it interrupted.
    if (clock.StopRequested()) {
      rows.Write();
      if (rowSeen) rowSeen(progress);
      break;
    }
    const std::int64_t next = schedule.NextSlot(slot, clock.Now());
    late(slot + 1, next);
    rows.Write();
    if (rowSeen) rowSeen(progress);
    slot = next;
  }
  recorder.Stop();
  rows.Write();
  return progress;
}

}  // namespace volmira::cli
