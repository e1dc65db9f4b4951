#pragma once

// The window's recording: every run, pause, resumption and missed tick as a
// row of one CSV file, from the user's start until the stop, a write that
// fails or the window closing.

#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recording/boot_clock.h"
#include "recording/csv_format.h"

namespace volmira::setup {
struct Setup;
}

namespace volmira {

class Recorder;
class RecordingError;

class RecordingSession : public QObject {
  Q_OBJECT

 public:
  // `scheduleNow` reads the clock the window's ticks are measured on. Rows
  // measure their time since the start on it too: it counts a suspend, so
  // they keep their order with the late rows of the ticks a suspend swallowed.
  explicit RecordingSession(std::function<BootClock::time_point()> scheduleNow);
  // A recording still running ends with its last row synced, and the files
  // of ended ones finish theirs.
  ~RecordingSession() override;

  // The board the head of the recordings started from now on names: the one
  // --board named, as given. Unset, the first free board.
  void SetBoard(std::string board) { board_ = std::move(board); }
  // The setup the recordings started from now on carry, `sha256` of its
  // file's bytes for their head; none: volts only.
  void SetSetup(std::shared_ptr<const setup::Setup> setup, std::string sha256) {
    setup_ = std::move(setup);
    setupSha256_ = std::move(sha256);
  }

  bool IsActive() const { return recorder_ != nullptr; }
  // The file of the recording running, or of the last one.
  const QString& Path() const { return path_; }

  // Records to `path` from now on, replacing the file: the caller has asked
  // the user first. Throws RecordingError when the file cannot be created.
  void Start(const QString& path);

  // Each does nothing while no recording runs. A write that fails ends the
  // recording and emits Failed; it never throws.
  // `row` is the run's row as the window made it (RowOfRun, its alarms'
  // notes in it); its time since the start is the recording's own.
  void RecordRun(CsvRow row, BootClock::time_point tick);
  // Rows the window made (the late rows of missed ticks), their time since
  // the start counted from `origin`: the recording counts from its own.
  void RecordRows(std::vector<CsvRow> rows, BootClock::time_point origin);

  // The file keeps its last complete row; its final sync goes on on a thread
  // of its own while the caller carries on, and Failed is emitted should it
  // fail.
  void End();
  // Ends the recording and waits for the final sync of every file, this one
  // and the ended ones. Throws RecordingError when this one's fails.
  void EndAndWait();

  // Why the recording stopped, when a write failed and nobody has taken it.
  bool HasFailure() const { return failure_.has_value(); }
  std::optional<std::string> TakeFailure();

 signals:
  // A recording started or ended.
  void ActiveChanged();
  // A write or a sync failed and ended the recording, or the final sync of
  // one ended failed; TakeFailure says why.
  void Failed();

 private:
  void AppendRows(std::span<const CsvRow> rows);
  void Fail(const RecordingError& error);
  void Report(std::string failure);
  enum class FinalSync { kSaidWhenItFails, kUnsaid };
  void EndRecording(FinalSync finalSync);

  std::function<BootClock::time_point()> scheduleNow_;
  std::string board_;
  std::shared_ptr<const setup::Setup> setup_;
  std::string setupSha256_;
  BootClock::time_point start_{};
  std::unique_ptr<Recorder> recorder_;
  QString path_;
  // Files of ended recordings, each finishing its last sync on a thread of
  // its own; done ones are dropped as new ones come.
  std::vector<std::future<void>> finishingFiles_;
  std::optional<std::string> failure_;
};

}  // namespace volmira
