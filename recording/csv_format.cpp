/*
 * Turns runs and events into rows, and rows into the lines of the recording file. A run or an
 * event first becomes a CsvRow with a time of day and a time since the start; FillValues can then
 * add the scaled inputs. RowFieldTexts renders the nine plain fields, which FormatRow quotes and
 * joins, while the two value columns go through ShortestText instead. Head and rows have the same
 * number of columns only if FormatHead's `values` is true exactly when the rows went through
 * FillValues.
 */
#include "recording/csv_format.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "exchange/report.h"
#include "setup/setup.h"

namespace volmira {

// To the nearest millisecond, half a millisecond up: row 3 of a 333.3333 ms
// interval stands at 1.000, not 0.999. Cutting would put every row whose time
// falls just short of a millisecond one behind. Nothing is written before the
// start: a run begun an instant before it stands at 0.
std::chrono::milliseconds ElapsedMilliseconds(std::chrono::steady_clock::duration elapsed) {
  using std::chrono::milliseconds;
  const auto sinceStart = std::max(elapsed, std::chrono::steady_clock::duration::zero());
  // Cut, then the remainder decides: no addition that could overflow.
  milliseconds rounded = std::chrono::duration_cast<milliseconds>(sinceStart);
  // 999.9999 ms is cut to 999, and the 999.9 microseconds left over make it 1000.
  if (sinceStart - rounded >= std::chrono::microseconds{500}) rounded += milliseconds{1};
  return rounded;
}

namespace {

std::string FormatElapsed(std::chrono::steady_clock::duration elapsed) {
  const std::int64_t ms = ElapsedMilliseconds(elapsed).count();
  std::array<char, 32> text{};
  // 5 ms gives "0.005" and 61234 ms "61.234". `ms` is never negative here, so the remainder cannot
  // bring a second minus sign.
  std::snprintf(text.data(), text.size(), "%lld.%03lld", static_cast<long long>(ms / 1000),
                static_cast<long long>(ms % 1000));
  return text.data();
}

std::string Hex2(std::uint8_t byte) {
  std::array<char, 3> text{};
  std::snprintf(text.data(), text.size(), "%02X", byte);
  return text.data();
}

// ValueText's characters, in `buffer`: a row appends them with no string of
// their own.
std::string_view ShortestText(double value, std::array<char, 32>& buffer) {
  // to_chars without a format is the shortest text that reads back exactly,
  // in the "C" locale's form whatever the program's.
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  // to_chars writes no terminating zero, so the length comes from where it stopped. The view is
  // good only as long as the caller's buffer.
  return {buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data())};
}

// Room for a row with both values and a short note (the time 24 characters,
// each volts 16, each value at most 24): the line grows in one allocation,
// not in three or four as it outgrows its capacity.
constexpr std::size_t kRowCapacity = 160;

}  // namespace

std::string_view CsvColumnName(std::size_t column) {
  // Column 9 gives in1_value and 10 in2_value; from 11 on, at() throws std::out_of_range.
  return column < kCsvColumnCount ? kCsvColumnNames.at(column)
                                  : kCsvValueColumnNames.at(column - kCsvColumnCount);
}

RecordingClock RecordingClock::Now() {
  return {std::chrono::steady_clock::now(), std::chrono::system_clock::now()};
}

std::chrono::system_clock::time_point RecordingClock::WallAt(
    std::chrono::steady_clock::time_point at) const {
  // Goes by the monotonic distance from the start, so setting the system clock during a recording
  // does not move these times. An instant before the start gives an earlier time of day.
  return wall + std::chrono::duration_cast<std::chrono::system_clock::duration>(at - steady);
}

std::string_view StatusWord(RunStatus status) {
  switch (status) {
    case RunStatus::kOk:
      return "ok";
    case RunStatus::kNoBoard:
    case RunStatus::kGone:
      return "no-board";
    case RunStatus::kNoAnswer:
    case RunStatus::kFailed:
      return "no-answer";
    case RunStatus::kStuck:
      return "stuck";
    case RunStatus::kBadOutput:
      return "bad-output";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so that a compiler
  // can warn when a new status is not handled.
  return "no-answer";
}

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

CsvRow RowOfRun(const RunResult& run, const RecordingClock& clock) {
  // The time of day is the run's own reading, not one from WallAt: if the system clock is set
  // meanwhile, time_utc jumps and elapsed_s does not.
  return RowOfRun(run, run.startedAt, run.startedSteady - clock.steady);
}

CsvRow RowOfRun(const RunResult& run, std::chrono::system_clock::time_point time,
                std::chrono::nanoseconds elapsed) {
  CsvRow row;
  row.time = time;
  row.elapsed = elapsed;
  row.status = StatusWord(run.status);
  row.outputs = run.outputs;
  // Without inputs the four raw and volts fields stay empty, and FillValues finds nothing to
  // scale.
  if (run.status == RunStatus::kOk) row.inputs = run.inputs;
  row.note = run.note;
  return row;
}

void FillValues(CsvRow& row, const setup::Setup& setup) {
  std::array<std::optional<double>, 2> values;
  if (row.inputs) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      values[i] = setup.inputs[i].Value((*row.inputs)[i]);
    }
  }
  // Set even when both are none: FormatRow then still writes two empty fields, and the row keeps
  // its 11 columns.
  row.values = values;
}

CsvRow EventRow(std::string_view status, std::chrono::steady_clock::time_point at,
                const RecordingClock& clock) {
  CsvRow row;
  row.time = clock.WallAt(at);
  row.elapsed = at - clock.steady;
  row.status = status;
  return row;
}

std::string ValueText(double value) {
  std::array<char, 32> text{};
  return std::string(ShortestText(value, text));
}

std::string FormatUtc(std::chrono::system_clock::time_point time) {
  // floor, not a cast towards zero, keeps the time of day from going negative before 1970: 1 ms
  // before the epoch is 23:59:59.999 on 1969-12-31.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(time);
  const auto day = std::chrono::floor<std::chrono::days>(ms);
  const std::chrono::year_month_day date{day};
  const std::chrono::hh_mm_ss clock{ms - day};
  std::array<char, 40> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<long long>(clock.hours().count()),
                static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()),
                static_cast<long long>(clock.subseconds().count()));
  return text.data();
}

std::string QuoteField(std::string_view field) {
  if (field.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(field);
  std::string quoted = "\"";
  for (const char c : field) {
    // The field a "b" comes out as "a ""b""".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

std::array<std::string, 9> RowFieldTexts(const CsvRow& row) {
  std::array<std::string, 9> fields;
  fields[0] = FormatUtc(row.time);
  fields[1] = FormatElapsed(row.elapsed);
  fields[2] = row.status;
  if (row.outputs) fields[3] = Hex2(*row.outputs);
  if (row.inputs) {
    for (std::size_t i = 0; i < 2; ++i) {
      // Input 0 fills fields 4 and 5, input 1 fields 6 and 7. to_string takes the byte as an int,
      // so 65 becomes "65" and not a letter.
      fields[4 + 2 * i] = std::to_string((*row.inputs)[i]);
      fields[5 + 2 * i] = VoltsText((*row.inputs)[i], ".");
    }
  }
  fields[8] = row.note;
  return fields;
}

std::string FormatRow(const CsvRow& row) {
  const std::array<std::string, 9> fields = RowFieldTexts(row);
  std::string line;
  line.reserve(kRowCapacity);
  line += QuoteField(fields[0]);
  for (std::size_t i = 1; i < fields.size(); ++i) {
    line += ',';
    line += QuoteField(fields[i]);
  }
  if (row.values) {
    for (const std::optional<double>& value : *row.values) {
      // The comma comes before the check, so a missing value still holds its column: 21.53 and
      // none add ",21.53,". Number texts hold nothing that needs quoting.
      line += ',';
      if (value) {
        std::array<char, 32> text{};
        line += ShortestText(*value, text);
      }
    }
  }
  line += '\n';
  return line;
}

std::string FormatHead(const std::vector<std::string>& comments, bool values) {
  std::string head;
  for (const std::string& comment : comments) {
    head += "# ";
    // A line break kept here would start a line without "#", which a reader would take for the
    // header or a row. CR and LF are replaced one by one, so a CRLF leaves two spaces.
    for (const char c : comment) head += (c == '\n' || c == '\r') ? ' ' : c;
    head += '\n';
  }
  head += kCsvHeader;
  if (values) {
    for (const std::string_view name : kCsvValueColumnNames) {
      head += ',';
      head += name;
    }
  }
  head += '\n';
  return head;
}

}  // namespace volmira
