#pragma once

// The recording file's text: comment lines, the header row and one row per
// run. UTF-8, LF line ends, RFC 4180 quoting, "." as the decimal point
// whatever the locale, so that any CSV reader takes it as it is.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/run_result.h"

namespace volmira::setup {
struct Setup;
}

namespace volmira {

inline constexpr std::string_view kCsvHeader =
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note";

// The header's names, one per column, in its order.
inline constexpr std::size_t kCsvColumnCount = 9;
inline constexpr std::array<std::string_view, kCsvColumnCount> kCsvColumnNames{
    "time_utc",  "elapsed_s", "status",    "outputs", "in1_raw",
    "in1_volts", "in2_raw",   "in2_volts", "note"};

// With a setup, after the nine: the inputs' values in their units.
inline constexpr std::array<std::string_view, 2> kCsvValueColumnNames{"in1_value", "in2_value"};
inline constexpr std::size_t kCsvValueColumnCount = kCsvColumnCount + kCsvValueColumnNames.size();
inline constexpr std::string_view kCsvValueHeader =
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note,in1_value,"
    "in2_value";
// The name of column `column` (from 0) of a file with the value columns.
std::string_view CsvColumnName(std::size_t column);

// Every word the status column can hold: the runs' (StatusWord below) and the
// events' ("late", "paused", "resumed").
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

// One row of the file. `status` is one of the words below.
struct CsvRow {
  std::chrono::system_clock::time_point time;     // when the run started (or the slot was due)
  std::chrono::steady_clock::duration elapsed{};  // since the recording started, monotonic
  std::string status;
  std::optional<std::uint8_t> outputs;
  std::optional<std::array<std::uint8_t, 2>> inputs;  // only with "ok"
  std::string note;
  // With a setup only, and then in every row: the inputs' values in their
  // units (in1_value, in2_value), none where there was no reading or its
  // scale gives no number for the code.
  std::optional<std::array<std::optional<double>, 2>> values;
};

// Where a recording's clocks start: its rows' elapsed time counts from here.
struct RecordingClock {
  std::chrono::steady_clock::time_point steady;
  std::chrono::system_clock::time_point wall;

  static RecordingClock Now();
  // The wall-clock time of a monotonic instant of this recording.
  std::chrono::system_clock::time_point WallAt(std::chrono::steady_clock::time_point at) const;
};

// "ok", "no-board", "no-answer", "stuck" or "bad-output". A board unplugged
// during the run has no board by its end; one that could not be opened or
// whose read failed gave no answer (the system's words go to the note).
std::string_view StatusWord(RunStatus status);

CsvRow RowOfRun(const RunResult& run, const RecordingClock& clock);
// The row's values by the setup's scales: both none without inputs.
void FillValues(CsvRow& row, const setup::Setup& setup);
// The same, stamped with a time of day and a time since the start given.
CsvRow RowOfRun(const RunResult& run, std::chrono::system_clock::time_point time,
                std::chrono::nanoseconds elapsed);
// A row for what happened at `at` without a run: "late", "paused", "resumed".
CsvRow EventRow(std::string_view status, std::chrono::steady_clock::time_point at,
                const RecordingClock& clock);

// A row's elapsed time as its elapsed_s says it: to the nearest millisecond,
// half a millisecond up; 0 before the start.
std::chrono::milliseconds ElapsedMilliseconds(std::chrono::steady_clock::duration elapsed);

// "2026-12-16T04:20:01.123Z": UTC, milliseconds, truncated.
std::string FormatUtc(std::chrono::system_clock::time_point time);

// A value as the file and the broker write it: the shortest text that reads
// back to the same double, with "." whatever the locale ("21.53", "-0.5",
// "1e-07"). Only for finite values.
std::string ValueText(double value);
// The field as RFC 4180 wants it: quoted when it holds a comma, a quote or a
// line break, quotes doubled.
std::string QuoteField(std::string_view field);

// The nine fields of the row in the header's order, each as the file holds
// it before quoting; an empty text is an empty field. Other outputs (a state
// sent over the network) take these so that they never disagree with the file.
std::array<std::string, 9> RowFieldTexts(const CsvRow& row);

// One line, LF included, with in1_value and in2_value when the row has
// values (empty where one has none). elapsed_s is in seconds to the nearest millisecond,
// half a millisecond rounding up; an elapsed time below 0 is written as 0.000.
std::string FormatRow(const CsvRow& row);

// The comment lines, then the header row, with the two value columns when
// `values`. Each comment is one line: line breaks in it become spaces.
std::string FormatHead(const std::vector<std::string>& comments, bool values = false);

}  // namespace volmira
