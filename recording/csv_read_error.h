#pragma once

// What can be wrong with a recording file, told with its line number. The
// record splitter and the row parser both fail with these.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace volmira {

// The window words these in its own language, so the kind comes separate
// from the details.
enum class CsvProblem {
  kUnreadable,      // the file could not be read at all; `text` holds the system's words
  kBinary,          // a NUL byte: not a text file
  kWrongHeader,     // a line before the rows is neither a comment nor the header
  kFieldCount,      // `fields` fields instead of `expectedFields`
  kBadValue,        // `column` holds `text`, which is not a value it can take
  kBadStatus,       // `text` is not a status word
  kInputsMismatch,  // inputs on a row that is not "ok", or an "ok" row without both
  kOpenQuote,       // a quoted field other than the last line's note runs to the end
  kNotRegularFile,  // a folder, a pipe or a device: reading it could block or never end
};

struct CsvReadError {
  std::int64_t line = 0;  // 1-based; 0 when the file could not be read
  CsvProblem problem = CsvProblem::kUnreadable;
  std::string column;      // kBadValue: the header's name of the column
  std::string text;        // the offending text, shortened to kMaxQuotedText characters
  int fields = 0;          // kFieldCount
  int expectedFields = 9;  // kFieldCount: the header's, 9 or 11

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

// Throws the error, `text` shortened to kMaxQuotedText characters.
[[noreturn]] void FailCsvRead(std::int64_t line, CsvProblem problem, std::string column = {},
                              std::string_view text = {}, int fields = 0, int expectedFields = 9);

}  // namespace volmira
