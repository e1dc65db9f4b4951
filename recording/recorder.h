#pragma once

// Records runs to a CSV file, the same for the window and the command line:
// the comment lines and header, one row per run or event, and with daily
// splitting a new file, with its own head, at each UTC midnight.

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/run_result.h"
#include "recording/csv_format.h"
#include "recording/recording_file.h"
#include "setup/setup.h"

namespace volmira {

// Finishes a file that is no longer written to (its final sync and close)
// and gives back why that failed, empty when it did not. Runs on a thread of
// its own.
using FileFinisher = std::function<std::string(std::unique_ptr<RecordingFile>)>;

struct RecorderOptions {
  std::filesystem::path path;  // empty or "-": standard output
  bool overwrite = false;
  // NAME-YYYY-MM-DD.csv for each UTC day of -o NAME.csv.
  bool splitDaily = false;
  std::string interval;  // as the head states it, e.g. "1 s"
  std::string board;     // which board, as the head states it
  // With a setup, every row has the inputs' values in two more columns, and
  // each file's head the setup's path, SHA-256 (of its bytes, lowercase hex)
  // and text.
  std::shared_ptr<const setup::Setup> setup = nullptr;
  std::string setupSha256{};
  // How a day's file is finished once the next day's is open; by default it
  // is synced and closed.
  FileFinisher finish = nullptr;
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
  // Rows in order; those of one file go to the system in one write.
  void AppendRows(std::span<const CsvRow> rows);

  // Syncs and closes the file now, waiting for the disk, and waits for the
  // files of earlier days to be finished.
  void Stop();
  // Why the final sync of an earlier day's file failed, for each file whose
  // finishing ended so since the last call.
  std::vector<std::string> TakeFinishFailures();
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
  // The file for the day of `time`, switching files when a new day begins.
  void SwitchDayFor(std::chrono::system_clock::time_point time);

  RecorderOptions options_;
  RecordingClock clock_;
  std::unique_ptr<RecordingFile> file_;
  std::chrono::sys_days day_{};
  std::int64_t rows_ = 0;
  // Earlier days' files being finished, each on a thread of its own.
  std::vector<std::future<std::string>> finishing_;
};

}  // namespace volmira
