#pragma once

// Reads a recording file back: the comment lines, the header row and one row
// per run or event, as recording/csv_format.h writes them. A file is taken
// whole or not at all; what is wrong with it is told with its line number.
// Parsed by hand in one pass over the text, so that a week of 1 s runs opens
// in well under a second.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace volmira {

// The status words of recording/csv_format.h.
enum class RecordedStatus : std::uint8_t {
  kOk,
  kNoBoard,
  kNoAnswer,
  kStuck,
  kBadOutput,
  kLate,
  kPaused,
  kResumed,
};

std::string_view RecordedStatusWord(RecordedStatus status);

struct RecordedRow {
  std::chrono::system_clock::time_point time;
  std::chrono::milliseconds elapsed{};
  RecordedStatus status = RecordedStatus::kOk;
  std::optional<std::uint8_t> outputs;
  std::optional<std::array<std::uint8_t, 2>> inputs;  // with "ok" only, always both

  friend bool operator==(const RecordedRow&, const RecordedRow&) = default;
};

// What can be wrong with a file. The window words these in its own language,
// so the kind comes separate from the details.
enum class CsvProblem {
  kUnreadable,      // the file could not be read at all; `text` holds the system's words
  kBinary,          // a NUL byte: not a text file
  kNoHeader,        // the file ends before the header row
  kWrongHeader,     // a line before the rows is neither a comment nor the header
  kFieldCount,      // `fields` fields instead of 9
  kBadValue,        // `column` holds `text`, which is not a value it can take
  kBadStatus,       // `text` is not a status word
  kInputsMismatch,  // inputs on a row that is not "ok", or an "ok" row without both
  kOpenQuote,       // a quoted field runs to the end of the file
  kNoLineEnd,       // the last line has no line break: the file was cut short
};

struct CsvReadError {
  std::int64_t line = 0;  // 1-based; 0 when the file could not be read
  CsvProblem problem = CsvProblem::kUnreadable;
  std::string column;  // kBadValue: the header's name of the column
  std::string text;    // the offending text, shortened to kMaxQuotedText characters
  int fields = 0;      // kFieldCount

  // In English, e.g. "line 12: in1_raw is not a valid value: \"x\"".
  std::string Message() const;
};

inline constexpr std::size_t kMaxQuotedText = 24;

class RecordingReadError : public std::runtime_error {
 public:
  explicit RecordingReadError(CsvReadError error);
  const CsvReadError& Error() const { return error_; }

 private:
  CsvReadError error_;
};

// Both throw RecordingReadError and return nothing partial. A UTF-8 byte order
// mark and CRLF line ends are accepted (a spreadsheet may have saved the file).
std::vector<RecordedRow> ParseRecording(std::string_view text);
std::vector<RecordedRow> ReadRecording(const std::filesystem::path& path);

}  // namespace volmira
