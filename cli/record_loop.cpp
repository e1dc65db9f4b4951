#include "cli/record_loop.h"

#include <algorithm>
#include <cerrno>
#include <memory>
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
  // `recorder` null: the rows go to `rowsWritten` only.
  Rows(Recorder* recorder, const setup::Setup* setup, RecordProgress& progress,
       const FinishFailed& finishFailed, const RowsWritten& rowsWritten, const RowMade& rowMade)
      : recorder_(recorder),
        setup_(setup),
        progress_(progress),
        finishFailed_(finishFailed),
        rowsWritten_(rowsWritten),
        rowMade_(rowMade) {}

  void Add(CsvRow row) {
    if (row.status == "ok") {
      progress_.lastInputs = row.inputs;
    } else {
      ++progress_.gaps;
    }
    ++progress_.rows;
    // Here, so that the rows without a file (for a broker) have them too.
    if (setup_ != nullptr) FillValues(row, *setup_);
    if (rowMade_) rowMade_(row);
    pending_.push_back(std::move(row));
  }

  void Write() {
    if (recorder_ != nullptr) recorder_->AppendRows(pending_);
    // Only rows the file took go further: a failed write ends the recording.
    if (rowsWritten_ && !pending_.empty()) rowsWritten_(pending_);
    pending_.clear();
    if (recorder_ == nullptr) return;
    for (const std::string& failure : recorder_->TakeFinishFailures()) {
      ++progress_.unsavedFiles;
      if (finishFailed_) finishFailed_(failure);
    }
  }

 private:
  Recorder* recorder_;
  const setup::Setup* setup_;
  RecordProgress& progress_;
  const FinishFailed& finishFailed_;
  const RowsWritten& rowsWritten_;
  const RowMade& rowMade_;
  std::vector<CsvRow> pending_;
};

bool NoRoom(int error) {
  return error == ENOSPC || error == EDQUOT;
}

// A full disk at start is waited out here rather than by exiting: a service
// restarted every few seconds would only wear the disk it cannot write to.
std::unique_ptr<Recorder> OpenWhenThereIsRoom(const RecorderOptions& options, RecordClock& clock,
                                              const StartDelayed& startDelayed) {
  std::chrono::seconds wait = kFirstRoomWait;
  for (;;) {
    try {
      return std::make_unique<Recorder>(
          options, RecordingClock{std::chrono::steady_clock::now(), clock.Wall()});
    } catch (const RecordingError& error) {
      if (!NoRoom(error.SystemError())) throw;
      if (startDelayed) startDelayed(error.what(), wait);
      if (!clock.SleepUntil(clock.Now() + wait)) throw;
      wait = std::min(wait * 2, kLongestRoomWait);
    }
  }
}

}  // namespace

RecordProgress RecordOnSchedule(const RecordSettings& settings, RecordClock& clock,
                                const SlotRun& run, const RowSeen& rowSeen,
                                const FinishFailed& finishFailed, const StartDelayed& startDelayed,
                                const RowsWritten& rowsWritten, const RowMade& rowMade) {
  const std::unique_ptr<Recorder> recorder =
      settings.toFile ? OpenWhenThereIsRoom(settings.recorder, clock, startDelayed) : nullptr;
  const Schedule::Clock::time_point start = clock.Now();
  const Schedule schedule(start, settings.interval);
  RecordProgress progress;
  Rows rows(recorder.get(), settings.recorder.setup.get(), progress, finishFailed, rowsWritten,
            rowMade);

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
  if (recorder) recorder->Stop();
  rows.Write();
  return progress;
}

}  // namespace volmira::cli
