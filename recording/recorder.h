#pragma once

// Records runs to a CSV file, the same for the window and the command line:
// the comment lines and header, one row per run or event, and with daily
// splitting a new file, with its own head, at each UTC midnight.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "exchange/run_result.h"
#include "recording/csv_format.h"
#include "recording/recording_file.h"

namespace volmira {

struct RecorderOptions {
  std::filesystem::path path;  // empty or "-": standard output
  bool overwrite = false;
  // NAME-YYYY-MM-DD.csv for each UTC day of -o NAME.csv.
  bool splitDaily = false;
  std::string interval;  // as the head states it, e.g. "1 s"
  std::string board;     // which board, as the head states it
};

// The program and version that write the files.
std::string ProgramVersion();

class Recorder {
 public:
  // Creates the (first) file; throws RecordingError.
  Recorder(RecorderOptions options, RecordingClock clock = RecordingClock::Now());
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  ~Recorder();

  // Each throws RecordingError; the file then ends with its last complete row.
  void Record(const RunResult& run);
  void RecordEvent(std::string_view status, std::chrono::steady_clock::time_point at);
  void Append(const CsvRow& row);

  // Syncs and closes the file now, waiting for the disk.
  void Stop();
  // Hands the file over for its final sync without waiting; `this` may go.
  std::unique_ptr<RecordingFile> Detach();

  const RecordingClock& Clock() const { return clock_; }
  std::int64_t Rows() const { return rows_; }
  std::string FileName() const { return file_ ? file_->Name() : std::string(); }

  // NAME-YYYY-MM-DD.csv from NAME.csv, for the UTC day of `day`.
  static std::filesystem::path DailyPath(const std::filesystem::path& path,
                                         std::chrono::sys_days day);

 private:
  void Open(std::chrono::sys_days day);

  RecorderOptions options_;
  RecordingClock clock_;
  std::unique_ptr<RecordingFile> file_;
  std::chrono::sys_days day_{};
  std::int64_t rows_ = 0;
};

}  // namespace volmira
