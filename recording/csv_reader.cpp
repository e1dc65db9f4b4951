#include "recording/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "exchange/report.h"
#include "posix/unique_fd.h"
#include "recording/csv_format.h"

namespace volmira {

namespace {

constexpr int kColumns = 9;
constexpr std::array<std::string_view, kColumns> kColumnNames{"time_utc", "elapsed_s", "status",
                                                              "outputs",  "in1_raw",   "in1_volts",
                                                              "in2_raw",  "in2_volts", "note"};

enum Column { kTime, kElapsed, kStatus, kOutputs, kIn1Raw, kIn1Volts, kIn2Raw, kIn2Volts, kNote };

// A recorded volts text may be off by this much and still belong to its raw
// value: a spreadsheet that saved the file again may have cut digits, and one
// step of the converter is 5/255 V, so no other raw value comes this close.
constexpr double kVoltsTolerance = 0.005;

// Bytes between two calls of the progress callback: often enough for a
// cancel to be prompt, seldom enough to cost nothing next to the parsing.
constexpr std::size_t kProgressStep = std::size_t{4} << 20;

std::string Shortened(std::string_view text) {
  if (text.size() <= kMaxQuotedText) return std::string(text);
  return std::string(text.substr(0, kMaxQuotedText)) + "...";
}

[[noreturn]] void Fail(std::int64_t line, CsvProblem problem, std::string column = {},
                       std::string_view text = {}, int fields = 0) {
  throw RecordingReadError(CsvReadError{line, problem, std::move(column), Shortened(text), fields});
}

[[noreturn]] void FailValue(std::int64_t line, Column column, std::string_view text) {
  Fail(line, CsvProblem::kBadValue, std::string(kColumnNames[column]), text);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Fixed-width decimal digits at `at`; -1 when one is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// Whether a line of `text` after its first starts like a row, with a date. An
// unclosed quote that swallowed such lines is a broken file, not a note cut
// at the end.
bool RowsInside(std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', lf + 1)) {
    const std::string_view next = text.substr(lf + 1);
    if (next.size() >= 11 && Digits(next, 0, 4) >= 0 && next[4] == '-' && Digits(next, 5, 2) >= 0 &&
        next[7] == '-' && Digits(next, 8, 2) >= 0 && next[10] == 'T') {
      return true;
    }
  }
  return false;
}

void Tell(const RecordingProgress& progress, std::uint64_t done, std::uint64_t total) {
  if (progress && !progress(done, total)) throw RecordingReadCancelled();
}

// One record's fields, as views into the text. A quoted field keeps its
// quotes; Unquoted() takes them off.
struct Record {
  std::array<std::string_view, kColumns> fields;
  int count = 0;
};

std::string_view Unquoted(std::string_view field) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    const std::string_view inner = field.substr(1, field.size() - 2);
    // A doubled quote inside would need a copy; no column but the note can
    // hold one, and the note is not read.
    if (inner.find('"') == std::string_view::npos) return inner;
  }
  return field;
}

class Reader {
 public:
  // The progress counts `before` bytes done before the text, of `total`.
  Reader(std::string_view text, const RecordingProgress& progress, std::uint64_t before,
         std::uint64_t total)
      : text_(text), progress_(progress), before_(before), total_(total) {
    // A crash or a power cut can leave the blocks at the end of a file
    // written as NUL bytes: that is a cut end, not binary data.
    const std::size_t last = text_.find_last_not_of('\0');
    const std::size_t kept = last == std::string_view::npos ? 0 : last + 1;
    if (kept < text_.size()) {
      text_ = text_.substr(0, kept);
      cut_ = RecordingCut::kLastLine;
    }
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    for (int raw = 0; raw < 256; ++raw) {
      volts_[static_cast<std::size_t>(raw)] = VoltsText(static_cast<std::uint8_t>(raw), ".");
    }
  }

  RecordingRead Read() {
    Report();
    CheckText();
    RecordingRead read;
    if (!ReadHead()) {
      read.cut = RecordingCut::kBeforeHeader;
      return read;
    }
    std::vector<RecordedRow>& rows = read.rows;
    // Rows are about 45 bytes long at least; reserving by that bound keeps a
    // week of rows from being copied while the vector grows.
    rows.reserve((text_.size() - pos_) / 45 + 1);
    Record record;
    while (pos_ < text_.size()) {
      if (pos_ >= nextReport_) Report();
      const std::int64_t line = line_;
      if (!NextRecord(record)) {
        cut_ = RecordingCut::kLastLine;
        break;
      }
      if (record.count != kColumns) {
        Fail(line, CsvProblem::kFieldCount, {}, {}, record.count);
      }
      rows.push_back(RowOf(record, line));
    }
    pos_ = text_.size();
    Report();
    read.cut = cut_;
    return read;
  }

 private:
  void CheckText() const {
    const void* nul = std::memchr(text_.data(), '\0', text_.size());
    if (nul == nullptr) return;
    const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text_.data());
    const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<long>(at), '\n');
    Fail(line, CsvProblem::kBinary);
  }

  void Report() {
    nextReport_ = pos_ + kProgressStep;
    Tell(progress_, before_ + pos_, total_);
  }

  // Comment lines, then the header. Only comments may come before it. False
  // when the file ends first: the recorder was stopped before it wrote it all.
  bool ReadHead() {
    while (true) {
      if (pos_ >= text_.size()) return false;
      const char* start = text_.data() + pos_;
      const void* lf = std::memchr(start, '\n', text_.size() - pos_);
      std::size_t length = lf == nullptr
                               ? text_.size() - pos_
                               : static_cast<std::size_t>(static_cast<const char*>(lf) - start);
      pos_ += length + 1;
      ++line_;
      if (length > 0 && start[length - 1] == '\r') --length;
      const std::string_view line(start, length);
      const bool comment = !line.empty() && line.front() == '#';
      if (lf == nullptr && (comment || kCsvHeader.starts_with(line))) return false;
      if (comment) continue;
      if (line == kCsvHeader) return true;
      Fail(line_ - 1, CsvProblem::kWrongHeader, {}, line);
    }
  }

  // False when the record at pos_ is cut by the end of the text.
  bool NextRecord(Record& record) {
    const std::size_t start = pos_;
    const void* lf = std::memchr(text_.data() + start, '\n', text_.size() - start);
    const std::size_t end =
        lf == nullptr ? text_.size()
                      : static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data());
    if (std::memchr(text_.data() + start, '"', end - start) != nullptr) {
      return QuotedRecord(record);
    }
    if (lf == nullptr) return false;
    std::string_view line = text_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    ++line_;
    record.count = 0;
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = line.find(',', from);
      const std::string_view field = line.substr(
          from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
      if (record.count < kColumns) record.fields[static_cast<std::size_t>(record.count)] = field;
      ++record.count;
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    return true;
  }

  // A record with quotes in it, field by field as RFC 4180 has it: a quoted
  // field may hold commas, doubled quotes and line breaks.
  bool QuotedRecord(Record& record) {
    const std::int64_t firstLine = line_;
    record.count = 0;
    std::size_t at = pos_;
    while (true) {
      const std::size_t fieldStart = at;
      if (at < text_.size() && text_[at] == '"') {
        ++at;
        while (true) {
          if (at >= text_.size()) {
            // The recorder quotes the note, the last field, when it holds a
            // comma, a quote or a line break: cut in there, the row is cut.
            if (record.count == kNote && !RowsInside(text_.substr(fieldStart))) return false;
            Fail(firstLine, CsvProblem::kOpenQuote);
          }
          const char c = text_[at++];
          if (c == '\n') {
            ++line_;
          } else if (c == '"') {
            if (at < text_.size() && text_[at] == '"') {
              ++at;
            } else {
              break;
            }
          }
        }
        // Cut between the CR and the LF of a CRLF: the row is cut.
        if (at + 1 == text_.size() && text_[at] == '\r') return false;
        if (at < text_.size() && text_[at] != ',' && text_[at] != '\n' &&
            !(text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n')) {
          // Text after the closing quote: the field is not well formed.
          const std::size_t column =
              static_cast<std::size_t>(std::min(record.count, static_cast<int>(kNote)));
          const std::size_t stop = text_.find_first_of(",\n", at);
          Fail(firstLine, CsvProblem::kBadValue, std::string(kColumnNames[column]),
               text_.substr(fieldStart, stop == std::string_view::npos ? stop : stop - fieldStart));
        }
      } else {
        while (at < text_.size() && text_[at] != ',' && text_[at] != '\n') ++at;
      }
      std::string_view field = text_.substr(fieldStart, at - fieldStart);
      if (at >= text_.size()) return false;
      const char separator = text_[at];
      if (separator == '\n' && !field.empty() && field.back() == '\r') field.remove_suffix(1);
      if (separator == '\r') ++at;  // the CR of a CRLF after a quoted field
      if (record.count < kColumns) record.fields[static_cast<std::size_t>(record.count)] = field;
      ++record.count;
      ++at;
      if (text_[at - 1] == '\n') break;
    }
    ++line_;
    pos_ = at;
    return true;
  }

  RecordedRow RowOf(const Record& record, std::int64_t line) {
    RecordedRow row;
    const auto field = [&](Column column) {
      return Unquoted(record.fields[static_cast<std::size_t>(column)]);
    };
    row.time = ParseTime(field(kTime), line);
    row.elapsed = ParseElapsed(field(kElapsed), line);
    row.status = ParseStatus(field(kStatus), line);
    const std::string_view outputs = field(kOutputs);
    if (!outputs.empty()) {
      const int high = outputs.size() == 2 ? HexDigit(outputs[0]) : -1;
      const int low = outputs.size() == 2 ? HexDigit(outputs[1]) : -1;
      if (high < 0 || low < 0) FailValue(line, kOutputs, outputs);
      row.outputs = static_cast<std::uint8_t>(high * 16 + low);
    }
    const auto in1 = ParseInput(field(kIn1Raw), field(kIn1Volts), kIn1Raw, line);
    const auto in2 = ParseInput(field(kIn2Raw), field(kIn2Volts), kIn2Raw, line);
    const bool ok = row.status == RecordedStatus::kOk;
    if (ok != in1.has_value() || ok != in2.has_value()) {
      Fail(line, CsvProblem::kInputsMismatch, {}, field(kStatus));
    }
    if (ok) row.inputs = std::array<std::uint8_t, 2>{*in1, *in2};
    return row;
  }

  static int HexDigit(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  }

  // "2026-12-16T04:20:01.123Z", as FormatUtc writes it.
  std::chrono::system_clock::time_point ParseTime(std::string_view text, std::int64_t line) {
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
      FailValue(line, kTime, text);
    }
    // Rows of one day share their date: convert it once.
    if (text.substr(0, 10) != lastDate_) {
      const int year = Digits(text, 0, 4);
      const int month = Digits(text, 5, 2);
      const int day = Digits(text, 8, 2);
      const std::chrono::year_month_day date{std::chrono::year(year),
                                             std::chrono::month(static_cast<unsigned>(month)),
                                             std::chrono::day(static_cast<unsigned>(day))};
      if (year < 0 || month < 0 || day < 0 || !date.ok()) FailValue(line, kTime, text);
      lastDay_ = std::chrono::sys_days(date);
      lastDate_ = text.substr(0, 10);
    }
    const int hours = Digits(text, 11, 2);
    const int minutes = Digits(text, 14, 2);
    const int seconds = Digits(text, 17, 2);
    const int millis = Digits(text, 20, 3);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
        millis < 0) {
      FailValue(line, kTime, text);
    }
    return std::chrono::system_clock::time_point(
        lastDay_ + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
        std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
  }

  // "12.345": seconds with up to nine decimals, kept to the millisecond.
  static std::chrono::milliseconds ParseElapsed(std::string_view text, std::int64_t line) {
    std::size_t i = 0;
    std::int64_t seconds = 0;
    while (i < text.size() && IsDigit(text[i]) && i < 12)
      seconds = seconds * 10 + (text[i++] - '0');
    if (i == 0) FailValue(line, kElapsed, text);
    std::int64_t millis = 0;
    if (i < text.size()) {
      if (text[i] != '.' || i + 1 == text.size() || text.size() - i - 1 > 9) {
        FailValue(line, kElapsed, text);
      }
      std::int64_t place = 100;
      for (++i; i < text.size(); ++i) {
        if (!IsDigit(text[i])) FailValue(line, kElapsed, text);
        millis += static_cast<std::int64_t>(text[i] - '0') * place;
        place /= 10;
      }
    }
    return std::chrono::milliseconds(seconds * 1000 + millis);
  }

  static RecordedStatus ParseStatus(std::string_view text, std::int64_t line) {
    static constexpr std::array<RecordedStatus, 8> kAll{
        RecordedStatus::kOk,     RecordedStatus::kNoBoard,   RecordedStatus::kNoAnswer,
        RecordedStatus::kStuck,  RecordedStatus::kBadOutput, RecordedStatus::kLate,
        RecordedStatus::kPaused, RecordedStatus::kResumed};
    for (const RecordedStatus status : kAll) {
      if (RecordedStatusWord(status) == text) return status;
    }
    Fail(line, CsvProblem::kBadStatus, {}, text);
  }

  std::optional<std::uint8_t> ParseInput(std::string_view raw, std::string_view volts,
                                         Column rawColumn, std::int64_t line) const {
    const auto voltsColumn = static_cast<Column>(rawColumn + 1);
    if (raw.empty()) {
      if (!volts.empty()) Fail(line, CsvProblem::kInputsMismatch, {}, volts);
      return std::nullopt;
    }
    int value = 0;
    if (raw.size() > 3) FailValue(line, rawColumn, raw);
    for (const char c : raw) {
      if (!IsDigit(c)) FailValue(line, rawColumn, raw);
      value = value * 10 + (c - '0');
    }
    if (value > 255) FailValue(line, rawColumn, raw);
    if (volts != volts_[static_cast<std::size_t>(value)]) {
      double parsed = 0;
      const auto [end, error] = std::from_chars(volts.data(), volts.data() + volts.size(), parsed,
                                                std::chars_format::fixed);
      if (volts.empty() || error != std::errc() || end != volts.data() + volts.size() ||
          std::abs(parsed - 5.0 * value / 255.0) > kVoltsTolerance) {
        FailValue(line, voltsColumn, volts);
      }
    }
    return static_cast<std::uint8_t>(value);
  }

  std::string_view text_;
  const RecordingProgress& progress_;
  std::uint64_t before_ = 0;
  std::uint64_t total_ = 0;
  std::size_t nextReport_ = 0;
  RecordingCut cut_ = RecordingCut::kNone;
  std::size_t pos_ = 0;
  std::int64_t line_ = 1;  // of the text at pos_
  std::array<std::string, 256> volts_;
  std::string_view lastDate_;
  std::chrono::sys_days lastDay_{};
};

}  // namespace

std::string_view RecordedStatusWord(RecordedStatus status) {
  switch (status) {
    case RecordedStatus::kOk:
      return "ok";
    case RecordedStatus::kNoBoard:
      return "no-board";
    case RecordedStatus::kNoAnswer:
      return "no-answer";
    case RecordedStatus::kStuck:
      return "stuck";
    case RecordedStatus::kBadOutput:
      return "bad-output";
    case RecordedStatus::kLate:
      return "late";
    case RecordedStatus::kPaused:
      return "paused";
    case RecordedStatus::kResumed:
      return "resumed";
  }
  return "ok";
}

std::string CsvReadError::Message() const {
  std::string at = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
  switch (problem) {
    case CsvProblem::kUnreadable:
      return at + "the file cannot be read: " + text;
    case CsvProblem::kBinary:
      return at + "binary data; this is not a text file";
    case CsvProblem::kNoHeader:
      return at + "the file ends before the header line; this is not a recording";
    case CsvProblem::kWrongHeader:
      return at + "expected the header line " + std::string(kCsvHeader) +
             "; this is not a recording";
    case CsvProblem::kFieldCount:
      return at + std::to_string(fields) + (fields == 1 ? " field" : " fields") + " instead of 9";
    case CsvProblem::kBadValue:
      return at + column + " is not a valid value: \"" + text + "\"";
    case CsvProblem::kBadStatus:
      return at + "unknown status \"" + text + "\"";
    case CsvProblem::kInputsMismatch:
      return at + "the inputs do not go with the status: an ok row has both, others none";
    case CsvProblem::kOpenQuote:
      return at + "a quoted field is never closed";
    case CsvProblem::kNoLineEnd:
      return at + "the last line has no line break; the file is cut short";
    case CsvProblem::kNotRegularFile:
      return at + "not a regular file; a folder, a pipe or a device is not a recording";
  }
  return at;
}

RecordingReadError::RecordingReadError(CsvReadError error)
    : std::runtime_error(error.Message()), error_(std::move(error)) {}

RecordingRead ParseRecording(std::string_view text, const RecordingProgress& progress) {
  return Reader(text, progress, 0, text.size()).Read();
}

namespace {

[[noreturn]] void FailUnreadable(int error) {
  throw RecordingReadError(
      CsvReadError{0, CsvProblem::kUnreadable, {}, std::system_category().message(error), 0});
}

}  // namespace

RecordingRead ReadRecording(const std::filesystem::path& path, const RecordingProgress& progress) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) FailUnreadable(errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) FailUnreadable(errno);
  if (!S_ISREG(info.st_mode)) {
    throw RecordingReadError(CsvReadError{0, CsvProblem::kNotRegularFile, {}, {}, 0});
  }
  // A file on a network share with a lock on it could answer EAGAIN.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailUnreadable(errno);

  // Read up to the size it had when opened: a recording still being written
  // is read as it was then, its last line perhaps cut.
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::uint64_t total = std::uint64_t{2} * size;
  std::string text(size, '\0');
  std::size_t done = 0;
  Tell(progress, 0, total);
  while (done < size) {
    const ssize_t got =
        ::read(file.Get(), text.data() + done, std::min(size - done, kProgressStep));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailUnreadable(errno);
    }
    if (got == 0) break;  // shortened since
    done += static_cast<std::size_t>(got);
    Tell(progress, done, total);
  }
  text.resize(done);
  return Reader(text, progress, size, total).Read();
}

}  // namespace volmira
