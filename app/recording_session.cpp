#include "app/recording_session.h"

#include <QFile>
#include <utility>

#include "exchange/board.h"
#include "recording/recorder.h"
#include "recording/recording_file.h"

namespace volmira {

namespace {

// The window runs with whichever board of the right kind is free at each tick.
std::string BoardDescription() {
  return QString::asprintf("first free %04x:%04x", kBoardVendorId, kBoardProductId).toStdString();
}

// Rows are written as the timer is meant to run, whatever it does late.
constexpr std::string_view kRecordedInterval = "1 s";

}  // namespace

RecordingSession::RecordingSession(std::function<BootClock::time_point()> scheduleNow)
    : scheduleNow_(std::move(scheduleNow)) {}

RecordingSession::~RecordingSession() {
  // Errors can no longer be shown by now.
  recorder_.reset();
  finishingFiles_.clear();
}

void RecordingSession::Start(const QString& path) {
  // An ended recording's file is held until its final sync is done; started
  // into the same file meanwhile, the new one would find it taken. The wait
  // is for one sync, and only when a recording starts right after another.
  finishingFiles_.clear();
  start_ = scheduleNow_();
  recorder_ = std::make_unique<Recorder>(
      RecorderOptions{.path = QFile::encodeName(path).toStdString(),
                      .overwrite = true,
                      .splitDaily = false,
                      .interval = std::string(kRecordedInterval),
                      .board = board_.empty() ? BoardDescription() : board_,
                      .setup = setup_,
                      .setupSha256 = setupSha256_});
  path_ = path;
  emit ActiveChanged();
}

void RecordingSession::RecordRun(CsvRow row, BootClock::time_point tick) {
  if (!recorder_) return;
  row.elapsed = tick - start_;
  AppendRows(std::span(&row, 1));
}

void RecordingSession::RecordRows(std::vector<CsvRow> rows, BootClock::time_point origin) {
  if (!recorder_) return;
  for (CsvRow& row : rows) row.elapsed += origin - start_;
  AppendRows(rows);
}

void RecordingSession::AppendRows(std::span<const CsvRow> rows) {
  if (!recorder_ || rows.empty()) return;
  try {
    recorder_->AppendRows(rows);
  } catch (const RecordingError& error) {
    Fail(error);
  }
}

void RecordingSession::Fail(const RecordingError& error) {
  // The file ends with its last complete row and takes nothing more; whoever
  // was recording goes on as it was. The failure said is the write's: a final
  // sync failing after it adds nothing the user can act on.
  EndRecording(FinalSync::kUnsaid);
  Report(error.what());
}

void RecordingSession::Report(std::string failure) {
  failure_ = std::move(failure);
  emit Failed();
}

std::optional<std::string> RecordingSession::TakeFailure() {
  return std::exchange(failure_, std::nullopt);
}

void RecordingSession::End() {
  EndRecording(FinalSync::kSaidWhenItFails);
}

void RecordingSession::EndRecording(FinalSync finalSync) {
  if (!recorder_) return;
  std::unique_ptr<RecordingFile> file = recorder_->Detach();
  recorder_.reset();
  emit ActiveChanged();
  std::erase_if(finishingFiles_, [](const std::future<void>& finishing) {
    return finishing.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  if (!file) return;
  // The final sync is waited for on a thread of its own, the loop going on
  // meanwhile; its failure comes back to this thread as any other. The
  // destructor waits for these threads, and Qt drops what they posted to an
  // object that has gone.
  finishingFiles_.push_back(
      std::async(std::launch::async, [this, finalSync, file = std::move(file)]() mutable {
        try {
          file->Close();
        } catch (const RecordingError& error) {
          if (finalSync == FinalSync::kSaidWhenItFails) {
            QMetaObject::invokeMethod(
                this, [this, failure = std::string(error.what())] { Report(failure); },
                Qt::QueuedConnection);
          }
        }
        file.reset();
      }));
}

void RecordingSession::EndAndWait() {
  const std::unique_ptr<Recorder> recorder = std::move(recorder_);
  if (recorder) emit ActiveChanged();
  finishingFiles_.clear();
  if (recorder) recorder->Stop();
}

}  // namespace volmira
