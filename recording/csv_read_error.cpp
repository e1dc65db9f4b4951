/*
 * Carries a read failure from the place that finds it to the caller, both as data and as an
 * English sentence. FailCsvRead packs the details into a CsvReadError and throws it inside a
 * RecordingReadError, whose constructor renders the sentence once for what() and keeps the struct
 * for callers that word it themselves.
 */
#include "recording/csv_read_error.h"

#include "recording/csv_format.h"

namespace volmira {

namespace {

std::string Shortened(std::string_view text) {
  if (text.size() <= kMaxQuotedText) return std::string(text);
  // The limit counts bytes: a text of 24 stays whole, one of 30 becomes its first 24 and three
  // dots.
  return std::string(text.substr(0, kMaxQuotedText)) + "...";
}

}  // namespace

std::string CsvReadError::Message() const {
  std::string at = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
  switch (problem) {
    case CsvProblem::kUnreadable:
      return at + "the file cannot be read: " + text;
    case CsvProblem::kBinary:
      return at + "binary data; this is not a text file";
    case CsvProblem::kWrongHeader:
      return at + "expected the header line " + std::string(kCsvHeader) +
             "; this is not a recording";
    case CsvProblem::kFieldCount:
      return at + std::to_string(fields) + (fields == 1 ? " field" : " fields") + " instead of " +
             std::to_string(expectedFields);
    case CsvProblem::kBadValue:
      return at + column + " is not a valid value: \"" + text + "\"";
    case CsvProblem::kBadStatus:
      return at + "unknown status \"" + text + "\"";
    case CsvProblem::kInputsMismatch:
      return at + "the inputs do not go with the status: an ok row has both, others none";
    case CsvProblem::kOpenQuote:
      return at + "a quoted field is never closed";
    case CsvProblem::kNotRegularFile:
      return at + "not a regular file; a folder, a pipe or a device is not a recording";
  }
  // Each enumerator returns above; without a default label, a compiler can warn when a new one has
  // no wording.
  return at;
}

// The base class is initialised first, so Message() reads the error before it is moved from.
RecordingReadError::RecordingReadError(CsvReadError error)
    : std::runtime_error(error.Message()), error_(std::move(error)) {}

void FailCsvRead(std::int64_t line, CsvProblem problem, std::string column, std::string_view text,
                 int fields, int expectedFields) {
  // Shortened() makes an owned copy, so the error stays valid when unwinding destroys the buffer
  // that the view points into.
  throw RecordingReadError(
      CsvReadError{line, problem, std::move(column), Shortened(text), fields, expectedFields});
}

}  // namespace volmira
