/*
 * Turns one split record into a typed row, or throws with the line and, for a bad value, the
 * column. Parse checks the field count before it touches a field, converts the columns one by one,
 * and then checks that the inputs fit the status. Two things are kept between rows to save work:
 * the volts texts of all 256 raw values, built by the constructor, and the last date converted.
 * The note is left to the caller.
 */
#include "recording/csv_row_parser.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "exchange/report.h"
#include "recording/csv_read_error.h"

namespace volmira {

namespace {

// The order is that of the header, as these values index the record's fields. The value columns
// come after the note, so a nine-column record ends at kNote, and each volts column directly
// follows its raw one, which ParseInput relies on.
enum Column : std::size_t {
  kTime,
  kElapsed,
  kStatus,
  kOutputs,
  kIn1Raw,
  kIn1Volts,
  kIn2Raw,
  kIn2Volts,
  kNote,
  kIn1Value,
  kIn2Value
};

// A recorded volts text may be off by this much and still belong to its raw
// value: a spreadsheet that saved the file again may have cut digits, and one
// step of the converter is 5/255 V, so no other raw value comes this close.
constexpr double kVoltsTolerance = 0.005;

[[noreturn]] void FailValue(std::int64_t line, std::size_t column, std::string_view text) {
  FailCsvRead(line, CsvProblem::kBadValue, std::string(CsvColumnName(column)), text);
}

// Empty: no value. Otherwise a finite number as ValueText writes it, or as a
// spreadsheet saving the file again may (a "+", fewer digits).
std::optional<double> ParseValue(std::string_view text, std::size_t column, std::int64_t line) {
  if (text.empty()) return std::nullopt;
  // std::from_chars takes a minus sign but no plus, so the plus is dropped first; the error still
  // quotes the whole field.
  const std::string_view digits = text.front() == '+' ? text.substr(1) : text;
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // The end must be reached, or "1.5x" would pass as 1.5. The isfinite test is needed because
  // from_chars also reads "inf" and "nan".
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      !std::isfinite(value)) {
    FailValue(line, column, text);
  }
  return value;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Fixed-width decimal digits at `at`; -1 when one is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  // Does no bounds check: the caller must know that the text reaches `at` + `count`, as ParseTime
  // does from its length test.
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (!IsDigit(text[i])) return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string_view Unquoted(std::string_view field) {
  if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
    const std::string_view inner = field.substr(1, field.size() - 2);
    // A doubled quote inside would need a copy; no column but the note can
    // hold one, and the note is not read.
    if (inner.find('"') == std::string_view::npos) return inner;
  }
  // A field with a quote inside keeps its outer quotes here, and so fails in the parser of its
  // column.
  return field;
}

// "12.345": seconds with up to nine decimals, kept to the millisecond.
std::chrono::milliseconds ParseElapsed(std::string_view text, std::int64_t line) {
  std::size_t i = 0;
  // At most twelve digits are taken, which keeps the later multiplication by 1000 far inside 64
  // bits. A thirteenth digit is then found where a dot must be, and is refused.
  std::int64_t seconds = 0;
  while (i < text.size() && IsDigit(text[i]) && i < 12) seconds = seconds * 10 + (text[i++] - '0');
  if (i == 0) FailValue(line, kElapsed, text);
  std::int64_t millis = 0;
  if (i < text.size()) {
    if (text[i] != '.' || i + 1 == text.size() || text.size() - i - 1 > 9) {
      FailValue(line, kElapsed, text);
    }
    // Digits past the third are still checked but add nothing, as `place` has reached 0: "12.3456"
    // gives 300 + 40 + 5, so 12345 ms, cut and not rounded.
    std::int64_t place = 100;
    for (++i; i < text.size(); ++i) {
      if (!IsDigit(text[i])) FailValue(line, kElapsed, text);
      millis += static_cast<std::int64_t>(text[i] - '0') * place;
      place /= 10;
    }
  }
  return std::chrono::milliseconds(seconds * 1000 + millis);
}

RecordedStatus ParseStatus(std::string_view text, std::int64_t line) {
  // A status missing from this list is refused as unknown even if RecordedStatusWord has a word
  // for it, so a new one must be added here too.
  static constexpr std::array<RecordedStatus, 8> kAll{
      RecordedStatus::kOk,     RecordedStatus::kNoBoard,   RecordedStatus::kNoAnswer,
      RecordedStatus::kStuck,  RecordedStatus::kBadOutput, RecordedStatus::kLate,
      RecordedStatus::kPaused, RecordedStatus::kResumed};
  for (const RecordedStatus status : kAll) {
    if (RecordedStatusWord(status) == text) return status;
  }
  FailCsvRead(line, CsvProblem::kBadStatus, {}, text);
}

}  // namespace

CsvRowParser::CsvRowParser(std::size_t columns) : columns_(columns) {
  // With the texts made once, a row whose volts are written the usual way costs a string
  // comparison and no number parsing. The counter is an int because a std::uint8_t could never
  // reach 256.
  for (int raw = 0; raw < 256; ++raw) {
    volts_[static_cast<std::size_t>(raw)] = VoltsText(static_cast<std::uint8_t>(raw), ".");
  }
}

RecordedRow CsvRowParser::Parse(const CsvRecord& record) {
  const std::int64_t line = record.line;
  // Must come before any field is read: the splitter counts fields beyond those it stores, and a
  // record used again still holds the views of an earlier row past its count.
  if (record.count != static_cast<int>(columns_)) {
    FailCsvRead(line, CsvProblem::kFieldCount, {}, {}, record.count, static_cast<int>(columns_));
  }
  const auto field = [&](Column column) { return Unquoted(record.fields[column]); };
  RecordedRow row;
  row.time = ParseTime(field(kTime), line);
  row.elapsed = ParseElapsed(field(kElapsed), line);
  row.status = ParseStatus(field(kStatus), line);
  const std::string_view outputs = field(kOutputs);
  // Empty is accepted with any status and sets nothing. Otherwise it takes exactly two hex digits
  // in either case: "3F" gives 3 * 16 + 15 = 63.
  if (!outputs.empty()) {
    const int high = outputs.size() == 2 ? HexDigit(outputs[0]) : -1;
    const int low = outputs.size() == 2 ? HexDigit(outputs[1]) : -1;
    if (high < 0 || low < 0) FailValue(line, kOutputs, outputs);
    row.outputs = static_cast<std::uint8_t>(high * 16 + low);
  }
  const auto in1 = ParseInput(field(kIn1Raw), field(kIn1Volts), kIn1Raw, line);
  const auto in2 = ParseInput(field(kIn2Raw), field(kIn2Volts), kIn2Raw, line);
  const bool ok = row.status == RecordedStatus::kOk;
  // Each input is compared on its own, so an ok row with one input missing fails, and so does a
  // row of another status with just one present.
  if (ok != in1.has_value() || ok != in2.has_value()) {
    FailCsvRead(line, CsvProblem::kInputsMismatch, {}, field(kStatus));
  }
  // Both can be dereferenced, since the check above let an ok row through only with both.
  if (ok) row.inputs = std::array<std::uint8_t, 2>{*in1, *in2};
  // Unlike the inputs, the values are not tied to the status, and either may be empty without the
  // other.
  if (columns_ == kCsvValueColumnCount) {
    row.values =
        std::array<std::optional<double>, 2>{ParseValue(field(kIn1Value), kIn1Value, line),
                                             ParseValue(field(kIn2Value), kIn2Value, line)};
  }
  return row;
}

constexpr int kFirstYear = 1678;
constexpr int kLastYear = 2261;

// "2026-12-16T04:20:01.123Z", as FormatUtc writes it.
std::chrono::system_clock::time_point CsvRowParser::ParseTime(std::string_view text,
                                                              std::int64_t line) {
  // The length is tested first, so the fixed positions here and in the Digits calls below lie
  // inside the text.
  if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':' || text[19] != '.' || text[23] != 'Z') {
    FailValue(line, kTime, text);
  }
  // Rows of one day share their date: convert it once.
  if (text.substr(0, 10) != lastDate_) {
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    const int day = Digits(text, 8, 2);
    // A part that is not a number arrives here as -1; the tests below refuse it before the date is
    // used. date.ok() catches days the month lacks, such as 30 February.
    const std::chrono::year_month_day date{std::chrono::year(year),
                                           std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(day))};
    // The clock's time points count nanoseconds in 64 bits: whole years from
    // 1678 to 2261 fit, and a date beyond would overflow rather than read.
    if (year < kFirstYear || year > kLastYear || month < 0 || day < 0 || !date.ok()) {
      FailValue(line, kTime, text);
    }
    // Stored after the checks have passed, so a later row that matches lastDate_ can use lastDay_
    // without checking the date again.
    lastDay_ = std::chrono::sys_days(date);
    lastDate_ = text.substr(0, 10);
  }
  const int hours = Digits(text, 11, 2);
  const int minutes = Digits(text, 14, 2);
  const int seconds = Digits(text, 17, 2);
  const int millis = Digits(text, 20, 3);
  // A leap second written as 60 is refused. The milliseconds need no upper bound, as three digits
  // end at 999.
  if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59 ||
      millis < 0) {
    FailValue(line, kTime, text);
  }
  return std::chrono::system_clock::time_point(
      lastDay_ + std::chrono::hours(hours) + std::chrono::minutes(minutes) +
      std::chrono::seconds(seconds) + std::chrono::milliseconds(millis));
}

std::optional<std::uint8_t> CsvRowParser::ParseInput(std::string_view raw, std::string_view volts,
                                                     std::size_t rawColumn,
                                                     std::int64_t line) const {
  const std::size_t voltsColumn = rawColumn + 1;
  // Raw and volts come together or not at all; volts alone count as a mismatch, while a raw value
  // without volts fails further down as a bad volts value.
  if (raw.empty()) {
    if (!volts.empty()) FailCsvRead(line, CsvProblem::kInputsMismatch, {}, volts);
    return std::nullopt;
  }
  int value = 0;
  // Three digits keep `value` at 999 or less, so the sum cannot overflow before the test against
  // 255. Leading zeros pass: "007" is 7.
  if (raw.size() > 3) FailValue(line, rawColumn, raw);
  for (const char c : raw) {
    if (!IsDigit(c)) FailValue(line, rawColumn, raw);
    value = value * 10 + (c - '0');
  }
  if (value > 255) FailValue(line, rawColumn, raw);
  // A text that differs from the table may still be the same voltage with fewer digits. Raw 128 is
  // about 2.5098 V, so "2.51" is accepted, while "2.5" is off by 0.0098 and refused.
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

}  // namespace volmira
