/*
 * Checks how one CsvRecord becomes a RecordedRow. RecordOf cuts a plain row into a record without
 * the splitter, CsvRowParser turns it into values, and the test compares the result with the
 * expected row or, for a bad row, the exception's text with the exact message. The table tests use
 * a new parser for each row; the last test keeps one parser across its rows, because it is about
 * what carries over between them.
 */
#include "recording/csv_row_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "recording/csv_read_error.h"

namespace volmira {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// At(1, 123) is 04:20:01.123 on 16 December 2026. The parameter named seconds hides the chrono
// type of that name in the body, so the type is written in full there.
sys_time<milliseconds> At(int seconds, int millis = 0) {
  return sys_days(std::chrono::year{2026} / 12 / 16) + std::chrono::hours{4} +
         std::chrono::minutes{20} + std::chrono::seconds(seconds) + milliseconds(millis);
}

// The record of a row without quoted commas, as the splitter gives it, on
// line 3 (the first row after one comment and the header).
CsvRecord RecordOf(std::string_view row) {
  CsvRecord record;
  record.line = 3;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = row.find(',', from);
    if (record.count < static_cast<int>(kCsvColumnCount)) {
      // At the last field comma is npos and the length huge; substr clamps it to the end of the
      // row. After a trailing comma from equals the row's size, which substr allows and answers
      // with an empty field.
      record.fields[static_cast<std::size_t>(record.count)] = row.substr(from, comma - from);
    }
    // Goes on past the ninth field, so the count is the number of commas plus one: TooManyFields
    // has nine commas and is reported as 10 fields.
    ++record.count;
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return record;
}

struct GoodRow {
  const char* name;
  std::string_view row;
  RecordedRow expected;
};

class CsvRowParserTest : public ::testing::TestWithParam<GoodRow> {};

TEST_P(CsvRowParserTest, ReadsTheRow) {
  CsvRowParser parser;
  EXPECT_EQ(parser.Parse(RecordOf(GetParam().row)), GetParam().expected);
}

// The volts are not among the expected values: they follow from the raw byte as raw * 5 / 255, so
// 128 goes with 2.5098 and 179 with 3.5098.
const RecordedRow kOk{At(1, 123), 1000ms, RecordedStatus::kOk, std::uint8_t{0x0E},
                      std::array<std::uint8_t, 2>{128, 179}};

// Rounded volts are taken: 2.51 passes for raw 128, whose value is 2.5098. A no-board row may
// carry outputs without inputs, and the paused event has neither.
INSTANTIATE_TEST_SUITE_P(
    Rows, CsvRowParserTest,
    ::testing::Values(
        GoodRow{"AsWritten",
                "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,3.50980392156863,",
                kOk},
        GoodRow{"EveryFieldQuoted",
                "\"2026-12-16T04:20:01.123Z\",\"1.000\",\"ok\",\"0E\",\"128\","
                "\"2.50980392156863\",\"179\",\"3.50980392156863\",\"\"",
                kOk},
        // Saved again by a spreadsheet.
        GoodRow{"FewerVoltDigits", "2026-12-16T04:20:01.123Z,1,ok,0e,128,2.51,179,3.5098,", kOk},
        // Digits past the millisecond are cut, not rounded.
        GoodRow{"ElapsedPastTheMillisecond",
                "2026-12-16T04:20:01.123Z,1.0009,no-board,0E,,,,,Input/output error",
                RecordedRow{At(1, 123), 1000ms, RecordedStatus::kNoBoard, std::uint8_t{0x0E},
                            std::nullopt}},
        GoodRow{"Event", "2026-12-16T04:20:05.000Z,5.000,paused,,,,,,",
                RecordedRow{At(5), 5000ms, RecordedStatus::kPaused, std::nullopt, std::nullopt}},
        GoodRow{"Extremes",
                "2026-12-16T04:20:01.123Z,1.000,ok,FF,0,0.00000000000000,255,5.00000000000000,",
                RecordedRow{At(1, 123), 1000ms, RecordedStatus::kOk, std::uint8_t{0xFF},
                            std::array<std::uint8_t, 2>{0, 255}}}),
    [](const ::testing::TestParamInfo<GoodRow>& info) { return info.param.name; });

struct BadRow {
  const char* name;
  std::string_view row;
  std::string message;
};

class CsvRowParserBadRowTest : public ::testing::TestWithParam<BadRow> {};

TEST_P(CsvRowParserBadRowTest, SaysWhereAndWhat) {
  CsvRowParser parser;
  try {
    parser.Parse(RecordOf(GetParam().row));
    FAIL() << "the row was taken";
  } catch (const RecordingReadError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// Fields that are valid one by one but do not fit together, and rows with a wrong field count,
// have messages of their own. 3.5 volts is refused for raw 128, which gives 2.5098. Signed 64-bit
// nanoseconds since 1970 end in April 2262, so the last day of that year is already out of range.
INSTANTIATE_TEST_SUITE_P(
    Rows, CsvRowParserBadRowTest,
    ::testing::Values(
        BadRow{"RawNotANumber",
               "2026-12-16T04:20:01.123Z,1.000,ok,0E,12x,2.5,179,3.50980392156863,",
               "line 3: in1_raw is not a valid value: \"12x\""},
        BadRow{"RawTooLarge", "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,256,5,",
               "line 3: in2_raw is not a valid value: \"256\""},
        BadRow{"VoltsNotOfTheRaw",
               "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,3.5,179,3.50980392156863,",
               "line 3: in1_volts is not a valid value: \"3.5\""},
        BadRow{"ImpossibleDate", "2026-02-30T04:20:01.123Z,1.000,no-board,,,,,,",
               "line 3: time_utc is not a valid value: \"2026-02-30T04:20:01.123Z\""},
        // Beyond what the clock's 64-bit nanoseconds hold.
        BadRow{"YearBeforeTheClock", "1013-12-18T03:39:13.616Z,1.000,no-board,,,,,,",
               "line 3: time_utc is not a valid value: \"1013-12-18T03:39:13.616Z\""},
        BadRow{"YearAfterTheClock", "2262-12-31T23:59:59.999Z,1.000,no-board,,,,,,",
               "line 3: time_utc is not a valid value: \"2262-12-31T23:59:59.999Z\""},
        BadRow{"ElapsedWithUnit", "2026-12-16T04:20:01.123Z,1.5s,no-board,,,,,,",
               "line 3: elapsed_s is not a valid value: \"1.5s\""},
        BadRow{"OutputsNotHex", "2026-12-16T04:20:01.123Z,1.000,no-board,G1,,,,,",
               "line 3: outputs is not a valid value: \"G1\""},
        BadRow{"UnknownStatus", "2026-12-16T04:20:01.123Z,1.000,okay,,,,,,",
               "line 3: unknown status \"okay\""},
        BadRow{"InputsWithoutOk",
               "2026-12-16T04:20:01.123Z,1.000,stuck,0E,128,2.50980392156863,179,"
               "3.50980392156863,",
               "line 3: the inputs do not go with the status: an ok row has both, others none"},
        BadRow{"OkWithOneInput", "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,,,",
               "line 3: the inputs do not go with the status: an ok row has both, others none"},
        BadRow{"TooFewFields", "2026-12-16T04:20:02.124Z,2.001", "line 3: 2 fields instead of 9"},
        BadRow{"TooManyFields", "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,,x",
               "line 3: 10 fields instead of 9"}),
    [](const ::testing::TestParamInfo<BadRow>& info) { return info.param.name; });

// The day is converted once for the rows that share it: a row of another day
// after it gets its own.
TEST(CsvRowParserTest, RowsOfTwoDays) {
  // Shared by the rows on purpose: with a new parser for each, no earlier day could be wrongly
  // reused.
  CsvRowParser parser;
  EXPECT_EQ(parser.Parse(RecordOf("2026-12-16T23:59:59.999Z,1.000,late,,,,,,")).time,
            sys_days(2026y / 12 / 16) + 23h + 59min + 59s + 999ms);
  EXPECT_EQ(parser.Parse(RecordOf("2026-12-17T00:00:00.000Z,1.001,late,,,,,,")).time,
            sys_days(2026y / 12 / 17));
  // Back to the first day: the day kept from the 17th must not serve an earlier date either.
  EXPECT_EQ(parser.Parse(RecordOf("2026-12-16T00:00:00.000Z,1.002,late,,,,,,")).time,
            sys_days(2026y / 12 / 16));
}

}  // namespace
}  // namespace volmira
