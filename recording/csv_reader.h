#pragma once

// Reads a recording file back: the comment lines, the header row and one row
// per run or event, as recording/csv_format.h writes them. A file is taken
// whole or not at all, but for its end: a recorder killed mid-row (kill -9, a
// power cut) leaves a cut last line, and the rows before it are worth having.
// What is wrong anywhere else is told with its line number. Parsed by hand in
// one pass over the text, so that a week of 1 s runs opens in well under a
// second.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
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
  kNoHeader,        // unused since such a file opens empty (RecordingCut::kBeforeHeader)
  kWrongHeader,     // a line before the rows is neither a comment nor the header
  kFieldCount,      // `fields` fields instead of 9
  kBadValue,        // `column` holds `text`, which is not a value it can take
  kBadStatus,       // `text` is not a status word
  kInputsMismatch,  // inputs on a row that is not "ok", or an "ok" row without both
  kOpenQuote,       // a quoted field other than the last line's note runs to the end
  kNoLineEnd,       // unused since a cut last line is dropped (RecordingCut::kLastLine)
  kNotRegularFile,  // a folder, a pipe or a device: reading it could block or never end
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

// Thrown when the progress callback asks to stop.
class RecordingReadCancelled : public std::runtime_error {
 public:
  RecordingReadCancelled() : std::runtime_error("reading the recording was cancelled") {}
};

// How the end of a file was found.
enum class RecordingCut {
  kNone,          // whole
  kLastLine,      // the last line was cut (no line end, an open note, NUL bytes): dropped
  kBeforeHeader,  // the file ends before or inside its header: no rows
};

struct RecordingRead {
  std::vector<RecordedRow> rows;
  RecordingCut cut = RecordingCut::kNone;
};

// Called every so many bytes, at the start and at the end, with the bytes done
// out of `total`; false stops the read with RecordingReadCancelled. Called on
// the reading thread.
using RecordingProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Both throw RecordingReadError and return nothing partial but for a cut last
// line. A UTF-8 byte order mark and CRLF line ends are accepted (a spreadsheet
// may have saved the file). ReadRecording reads regular files only, and
// counts each byte twice in its progress: once read, once parsed.
RecordingRead ParseRecording(std::string_view text, const RecordingProgress& progress = {});
RecordingRead ReadRecording(const std::filesystem::path& path,
                            const RecordingProgress& progress = {});

}  // namespace volmira
