#include "recording/recorder.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace volmira {

namespace {

bool ToStandardOutput(const std::filesystem::path& path) {
  return path.empty() || path == "-";
}

std::string DayText(std::chrono::sys_days day) {
  const std::chrono::year_month_day date{day};
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
  return text.data();
}

// The head's comments: what recorded, when, how often, which board, and the
// setup the values come from, its text as it was read.
std::vector<std::string> HeadComments(const RecorderOptions& options, const RecordingClock& clock) {
  std::vector<std::string> comments{ProgramVersion(), "start: " + FormatUtc(clock.wall),
                                    "interval: " + options.interval, "board: " + options.board};
  if (!options.setup) return comments;
  comments.push_back("setup: " + options.setup->path + " sha256 " + options.setupSha256);
  std::string_view text = options.setup->text;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    comments.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  // A spreadsheet that skips "the lines up to the last # line" finds the
  // header next, whatever the setup's own text holds.
  comments.emplace_back("columns follow");
  return comments;
}

}  // namespace

std::string ProgramVersion() {
  return "volmira " VOLMIRA_VERSION;
}

Recorder::Recorder(RecorderOptions options, RecordingClock clock)
    : options_(std::move(options)), clock_(clock) {
  Open(std::chrono::floor<std::chrono::days>(clock_.wall));
}

Recorder::~Recorder() = default;

std::filesystem::path Recorder::DailyPath(const std::filesystem::path& path,
                                          std::chrono::sys_days day) {
  std::filesystem::path daily = path;
  daily.replace_filename(path.stem().string() + "-" + DayText(day) + path.extension().string());
  return daily;
}

void Recorder::Open(std::chrono::sys_days day) {
  if (ToStandardOutput(options_.path)) {
    file_ = RecordingFile::StandardOutput();
  } else if (!options_.splitDaily) {
    file_ = RecordingFile::Create(options_.path, options_.overwrite);
  } else {
    // NAME-DATE.csv of a directory would be a file named after the date alone.
    if (!options_.path.has_filename() || std::filesystem::is_directory(options_.path)) {
      throw RecordingError("Cannot record to " + options_.path.string() + ": it is a directory",
                           EISDIR);
    }
    // A restarted recorder finds today's file there already: it goes on in a
    // numbered sibling rather than overwriting or refusing.
    const std::filesystem::path daily = DailyPath(options_.path, day);
    std::filesystem::path candidate = daily;
    for (int n = 1; !options_.overwrite && std::filesystem::exists(candidate); ++n) {
      candidate = daily;
      candidate.replace_filename(daily.stem().string() + "." + std::to_string(n) +
                                 daily.extension().string());
    }
    file_ = RecordingFile::Create(candidate, options_.overwrite);
  }
  day_ = day;
  try {
    file_->WriteHead(FormatHead(HeadComments(options_, clock_), options_.setup != nullptr));
  } catch (const RecordingError& error) {
    // A file without even its head is no recording; a service that starts
    // again and again on a full disk would leave one each time.
    const std::string name = file_->Name();
    file_->RemoveIfEmpty();
    file_.reset();
    if (error.SystemError() == 0) throw;
    throw RecordingError("Cannot record to " + name + ": " + std::strerror(error.SystemError()),
                         error.SystemError());
  }
}

void Recorder::Record(const RunResult& run) {
  Append(RowOfRun(run, clock_));
}

void Recorder::RecordEvent(std::string_view status, std::chrono::steady_clock::time_point at) {
  Append(EventRow(status, at, clock_));
}

void Recorder::Append(const CsvRow& row) {
  AppendRows(std::span(&row, 1));
}

void Recorder::AppendRows(std::span<const CsvRow> rows) {
  std::string text;
  for (const CsvRow& row : rows) {
    if (!file_) throw RecordingError("The recording has stopped");
    const auto day = std::chrono::floor<std::chrono::days>(row.time);
    if (options_.splitDaily && !ToStandardOutput(options_.path) && day > day_) {
      if (!text.empty()) file_->Append(std::exchange(text, {}));
      SwitchDayFor(row.time);
    }
    // Every row of a file has as many fields as its header.
    if (options_.setup.get() != nullptr && !row.values) {
      CsvRow filled = row;
      FillValues(filled, *options_.setup);
      text += FormatRow(filled);
    } else if (!options_.setup && row.values) {
      CsvRow bare = row;
      bare.values.reset();
      text += FormatRow(bare);
    } else {
      text += FormatRow(row);
    }
  }
  if (!text.empty()) file_->Append(text);
  rows_ += static_cast<std::int64_t>(rows.size());
}

void Recorder::SwitchDayFor(std::chrono::system_clock::time_point time) {
  // The old day's file is finished on a thread of its own: its final sync
  // must not hold up the new day's first slot.
  std::unique_ptr<RecordingFile> previous = std::move(file_);
  previous->Finish();
  FileFinisher finish = options_.finish;
  if (!finish) {
    finish = [](std::unique_ptr<RecordingFile> file) -> std::string {
      try {
        file->Close();
      } catch (const RecordingError& error) {
        return error.what();
      }
      return {};
    };
  }
  finishing_.push_back(std::async(
      std::launch::async, [finish = std::move(finish), file = std::move(previous)]() mutable {
        return finish(std::move(file));
      }));
  Open(std::chrono::floor<std::chrono::days>(time));
}

std::vector<std::string> Recorder::TakeFinishFailures() {
  std::vector<std::string> failures;
  std::erase_if(finishing_, [&failures](std::future<std::string>& finishing) {
    if (finishing.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
    std::string failure = finishing.get();
    if (!failure.empty()) failures.push_back(std::move(failure));
    return true;
  });
  return failures;
}

void Recorder::Stop() {
  for (const auto& finishing : finishing_) finishing.wait();
  if (!file_) return;
  std::unique_ptr<RecordingFile> file = std::move(file_);
  file->Close();
}

std::unique_ptr<RecordingFile> Recorder::Detach() {
  if (file_) file_->Finish();
  return std::move(file_);
}

}  // namespace volmira
