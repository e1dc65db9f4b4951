/*
 * Runs whole CSV texts through CsvRecordSplitter and compares what comes out with tables of
 * expected results. SplitAll makes the calls in their order (head first, then records until none
 * is left, then the question whether the last line was cut) and flattens each record into a Split
 * that gtest can compare and print. One table holds texts that split, including those with a cut
 * end or no complete head; the other holds texts that must throw, with the exact message.
 */
#include "recording/csv_record_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording/csv_read_error.h"

namespace volmira {
namespace {

constexpr std::string_view kHead =
    "# volmira 0.1.0\n"
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n";
constexpr std::string_view kOkRow =
    "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,3.50980392156863,\n";
// kOkRow's fields, joined with "|".
constexpr std::string_view kOkFields =
    "2026-12-16T04:20:01.123Z|1.000|ok|0E|128|2.50980392156863|179|3.50980392156863|";

const std::string kHeadText(kHead);

// A record as the tables write it: its first line, its field count and the
// fields it kept, joined with "|".
struct Split {
  std::int64_t line;
  // Counts the fields past the ninth too, which the joined text leaves out: a row of eleven has 11
  // here and nine values below.
  int count;
  std::string fields;

  friend bool operator==(const Split&, const Split&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Split& split) {
    return out << "line " << split.line << ", " << split.count << " fields: " << split.fields;
  }
};

struct Splitting {
  bool head = false;
  std::vector<Split> records;
  bool cut = false;
};

// Lets a RecordingReadError from the splitter pass through, which the bad-text tests rely on. Each
// record's fields are joined into a string before Next is called again, because the same record
// object is handed in every time.
Splitting SplitAll(std::string_view text) {
  CsvRecordSplitter splitter(text);
  Splitting splitting;
  splitting.head = splitter.ReadHead();
  CsvRecord record;
  while (splitting.head && splitter.Next(record)) {
    std::string fields;
    // The count may exceed the fields kept: with 11 fields, kept is 9 and the loop ends at index
    // 8.
    const int kept = std::min(record.count, static_cast<int>(kCsvColumnCount));
    for (int i = 0; i < kept; ++i) {
      // A bar goes before each field but the first, so nine fields give eight bars, and an empty
      // note leaves the text ending in one.
      if (i > 0) fields += '|';
      fields += record.fields[static_cast<std::size_t>(i)];
    }
    splitting.records.push_back({record.line, record.count, fields});
  }
  splitting.cut = splitter.LastLineCut();
  return splitting;
}

// The name becomes the test's suffix, so gtest needs it unique within its table and free of spaces
// and dashes.
struct SplitCase {
  const char* name;
  std::string text;
  bool head;
  std::vector<Split> records;
  bool cut;
};

class CsvRecordSplitterTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CsvRecordSplitterTest, SplitsTheRecords) {
  const Splitting splitting = SplitAll(GetParam().text);
  EXPECT_EQ(splitting.head, GetParam().head);
  EXPECT_EQ(splitting.records, GetParam().records);
  EXPECT_EQ(splitting.cut, GetParam().cut);
}

// Built by count, since a string literal converted to std::string would end at its first NUL.
const std::string kNuls(4096, '\0');

INSTANTIATE_TEST_SUITE_P(
    Texts, CsvRecordSplitterTest,
    ::testing::Values(
        SplitCase{"AsWritten",
                  kHeadText + std::string(kOkRow),
                  true,
                  {{3, 9, std::string(kOkFields)}},
                  false},
        SplitCase{"ByteOrderMark",
                  "\xEF\xBB\xBF" + kHeadText + std::string(kOkRow),
                  true,
                  {{3, 9, std::string(kOkFields)}},
                  false},
        SplitCase{"CrLf",
                  "# volmira\r\n" + std::string(kCsvHeader) +
                      "\r\n2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,"
                      "3.50980392156863,\r\n",
                  true,
                  {{3, 9, std::string(kOkFields)}},
                  false},
        // Unquoting is the parser's: the fields come as the file holds them.
        SplitCase{"QuotedFieldsKeepTheirQuotes",
                  kHeadText + "\"2026-12-16T04:20:01.123Z\",\"1.000\",\"ok\",\"0E\",\"128\","
                              "\"2.50980392156863\",\"179\",\"3.50980392156863\",\"\"\n",
                  true,
                  {{3, 9,
                    "\"2026-12-16T04:20:01.123Z\"|\"1.000\"|\"ok\"|\"0E\"|\"128\"|"
                    "\"2.50980392156863\"|\"179\"|\"3.50980392156863\"|\"\""}},
                  false},
        // The note of line 3 holds a comma, quotes and a line break: the next
        // record starts on line 5.
        SplitCase{"NoteOverTwoLines",
                  kHeadText +
                      "2026-12-16T04:20:01.123Z,1.000,bad-output,0E,,,,,\"a, \"\"b\"\"\r\nc\"\r\n" +
                      std::string(kOkRow),
                  true,
                  {{3, 9, "2026-12-16T04:20:01.123Z|1.000|bad-output|0E|||||\"a, \"\"b\"\"\r\nc\""},
                   {5, 9, std::string(kOkFields)}},
                  false},
        SplitCase{"FieldsPastTheNinthCounted",
                  kHeadText + "a,b,c,d,e,f,g,h,i,j,k\n",
                  true,
                  {{3, 11, "a|b|c|d|e|f|g|h|i"}},
                  false},
        SplitCase{"EmptyLine",
                  kHeadText + "\n" + std::string(kOkRow),
                  true,
                  {{3, 1, ""}, {4, 9, std::string(kOkFields)}},
                  false},
        SplitCase{"Empty", "", false, {}, false},
        SplitCase{"CutInTheHeader", "# volmira\ntime_utc,elapsed_s,sta", false, {}, false},
        SplitCase{"HeaderOnly", kHeadText, true, {}, false},
        SplitCase{"CutInARow",
                  kHeadText + std::string(kOkRow) + "2026-12-16T04:20:03.123Z,3.001,ok,0E,12",
                  true,
                  {{3, 9, std::string(kOkFields)}},
                  true},
        SplitCase{"CutInANote",
                  kHeadText + std::string(kOkRow) +
                      "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,\"two\nli",
                  true,
                  {{3, 9, std::string(kOkFields)}},
                  true},
        SplitCase{"NulsAfterTheLastRow",
                  kHeadText + std::string(kOkRow) + kNuls,
                  true,
                  {{3, 9, std::string(kOkFields)}},
                  true}),
    [](const ::testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

struct BadText {
  const char* name;
  std::string text;
  std::string message;
};

class CsvRecordSplitterBadTextTest : public ::testing::TestWithParam<BadText> {};

TEST_P(CsvRecordSplitterBadTextTest, SaysWhereAndWhat) {
  try {
    SplitAll(GetParam().text);
    // Reached only if nothing was thrown; FAIL records the failure and returns from the test.
    FAIL() << "the text was split";
  } catch (const RecordingReadError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CsvRecordSplitterBadTextTest,
    ::testing::Values(
        BadText{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                "line 3: binary data; this is not a text file"},
        // NUL bytes are a cut end only at the very end.
        BadText{"NulsBeforeTheLastRow", kHeadText + std::string("\0\0\n", 3) + std::string(kOkRow),
                "line 3: binary data; this is not a text file"},
        BadText{"PlainText", "Dear board,\nhow are you?\n",
                "line 1: expected the header line "
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note; "
                "this is not a recording"},
        // Not the start of a header: not a file cut in its head either.
        BadText{"PlainTextWithoutLineEnd", "Dear board",
                "line 1: expected the header line "
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note; "
                "this is not a recording"},
        BadText{"OtherCsv", "# volmira\ntime,volts\n1,2.5\n",
                "line 2: expected the header line "
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note; "
                "this is not a recording"},
        // An unclosed note that swallowed later rows is a broken file.
        BadText{"OpenQuoteOverRows",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,no-board,,,,,,\"Input/out\n" +
                    std::string(kOkRow) + std::string(kOkRow),
                "line 3: a quoted field is never closed"},
        // Only the note may be cut in its quotes.
        BadText{"OpenQuoteInTheStatus", kHeadText + "2026-12-16T04:20:01.123Z,1.000,\"no-bo",
                "line 3: a quoted field is never closed"},
        BadText{"TextAfterTheClosingQuote",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,\"ok\"x,0E,,,,,\n",
                "line 3: status is not a valid value: \"\"ok\"x\""}),
    [](const ::testing::TestParamInfo<BadText>& info) { return info.param.name; });

}  // namespace
}  // namespace volmira
