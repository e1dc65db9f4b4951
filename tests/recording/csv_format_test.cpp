/*
 * Compares rows, heads and single fields with the exact text expected in a recording. RowOfRun and
 * EventRow turn a run or an event into a CsvRow, measured against a RecordingClock, and FormatRow
 * turns that row into a line. The tables share one fixed start, held as a wall time and a steady
 * time, so a row's time and its elapsed seconds can be worked out by hand.
 */
#include "recording/csv_format.h"

#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <optional>
#include <string>

namespace volmira {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_days;

// 2026-12-16T04:20:00.000Z
const auto kStartWall =
    sys_days{std::chrono::year{2026} / 12 / 16} + std::chrono::hours{4} + std::chrono::minutes{20};
// Has no relation to the wall time; what counts is the distance from it. A run at kStartSteady +
// 1123 ms gives 1.123.
const auto kStartSteady = std::chrono::steady_clock::time_point{} + std::chrono::hours{100};
const RecordingClock kClock{kStartSteady, kStartWall};

// Moves both clocks by the same amount. Outputs, inputs and note stay unset, and the row leaves
// their fields empty unless the case fills them.
RunResult MakeRun(RunStatus status, milliseconds after) {
  RunResult run;
  run.status = status;
  run.startedAt = kStartWall + after;
  run.startedSteady = kStartSteady + after;
  return run;
}

struct RowCase {
  const char* name;
  RunResult run;
  const char* line;
};

class RowOfRunTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowOfRunTest, GivesTheExactLine) {
  EXPECT_EQ(FormatRow(RowOfRun(GetParam().run, kClock)), GetParam().line);
}

// Volts are raw * 5 / 255: 128 gives 2.50980392156863 and 179 gives 3.50980392156863. Outputs are
// two hex digits, and the line ends in a comma because the empty note is still a field.
RowCase Ok() {
  RunResult run = MakeRun(RunStatus::kOk, milliseconds{1123});
  run.outputs = 0x0E;
  run.inputs = {{128, 179}};
  return {"Ok", run,
          "2026-12-16T04:20:01.123Z,1.123,ok,0E,128,2.50980392156863,179,3.50980392156863,\n"};
}

// One millisecond short of 24 hours: the date moves on to the 17th while elapsed_s keeps counting
// in seconds. The ends of the raw range give plain 0 and 5, without decimals.
RowCase Extremes() {
  RunResult run = MakeRun(RunStatus::kOk, milliseconds{86'399'999});
  run.outputs = 0xFF;
  run.inputs = {{0, 255}};
  return {"Extremes", run, "2026-12-17T04:19:59.999Z,86399.999,ok,FF,0,0,255,5,\n"};
}

RowCase NoBoard() {
  return {"NoBoard", MakeRun(RunStatus::kNoBoard, milliseconds{2001}),
          "2026-12-16T04:20:02.001Z,2.001,no-board,,,,,,\n"};
}

// A status of its own in the run, but the same word in the file. Outputs set to 0 are written as
// 00, unlike the empty field of outputs that were not set.
RowCase GoneCountsAsNoBoard() {
  RunResult run = MakeRun(RunStatus::kGone, milliseconds{3000});
  run.outputs = 0x00;
  run.note = "No such device";
  return {"GoneCountsAsNoBoard", run,
          "2026-12-16T04:20:03.000Z,3.000,no-board,00,,,,,No such device\n"};
}

RowCase NoAnswer() {
  RunResult run = MakeRun(RunStatus::kNoAnswer, milliseconds{4000});
  run.outputs = 0x0E;
  run.inputs = {{1, 2}};  // whatever a run holds, volts belong to ok rows only
  run.note = "no input report arrived in time";
  return {"NoAnswer", run,
          "2026-12-16T04:20:04.000Z,4.000,no-answer,0E,,,,,no input report arrived in time\n"};
}

RowCase Stuck() {
  RunResult run = MakeRun(RunStatus::kStuck, milliseconds{5000});
  run.note = "the device did not answer in time";
  return {"Stuck", run,
          "2026-12-16T04:20:05.000Z,5.000,stuck,,,,,,the device did not answer in time\n"};
}

// The note holds a comma, double quotes and a line break, so the field is quoted and its inner
// quotes are doubled. The line break stays, which makes one row span two lines, and the two UTF-8
// bytes of the accented letter pass through unchanged.
RowCase BadOutputQuoted() {
  RunResult run = MakeRun(RunStatus::kBadOutput, milliseconds{6000});
  run.outputs = 0x00;
  run.note = "'1,\"2\"\n' n'est pas une valeur enti\xC3\xA8re correcte";
  return {"BadOutputQuoted", run,
          "2026-12-16T04:20:06.000Z,6.000,bad-output,00,,,,,\"'1,\"\"2\"\"\n' n'est pas une "
          "valeur enti\xC3\xA8re correcte\"\n"};
}

INSTANTIATE_TEST_SUITE_P(Rows, RowOfRunTest,
                         ::testing::Values(Ok(), Extremes(), NoBoard(), GoneCountsAsNoBoard(),
                                           NoAnswer(), Stuck(), BadOutputQuoted()),
                         [](const auto& info) { return std::string(info.param.name); });

// An event has a steady time only: its wall time is the recording's start plus the distance from
// kStartSteady, so one hour later reads 05:20 and 3600.000.
TEST(CsvFormatTest, EventRowsStandAtTheirMoment) {
  EXPECT_EQ(FormatRow(EventRow("late", kStartSteady + milliseconds{10}, kClock)),
            "2026-12-16T04:20:00.010Z,0.010,late,,,,,,\n");
  EXPECT_EQ(FormatRow(EventRow("paused", kStartSteady + std::chrono::hours{1}, kClock)),
            "2026-12-16T05:20:00.000Z,3600.000,paused,,,,,,\n");
}

// The wall clock may jump (NTP, a user setting the time): elapsed_s keeps the
// order of the runs all the same.
TEST(CsvFormatTest, ElapsedFollowsTheMonotonicClockNotTheWallClock) {
  // The steady clock says 2 s after the start while the wall clock was set back an hour: time_utc
  // shows 03:20:00 and elapsed_s still 2.000.
  RunResult run = MakeRun(RunStatus::kNoBoard, milliseconds{2000});
  run.startedAt = kStartWall - std::chrono::hours{1};
  EXPECT_EQ(FormatRow(RowOfRun(run, kClock)), "2026-12-16T03:20:00.000Z,2.000,no-board,,,,,,\n");
}

struct ElapsedCase {
  std::chrono::nanoseconds elapsed;
  const char* field;
};

class ElapsedTest : public ::testing::TestWithParam<ElapsedCase> {};

// Fills the CsvRow directly, as MakeRun takes whole milliseconds and could not express these
// values. The time stays fixed, so the elapsed field alone varies.
TEST_P(ElapsedTest, RoundsToTheNearestMillisecondHalfUp) {
  CsvRow row;
  row.time = kStartWall;
  row.elapsed = GetParam().elapsed;
  row.status = "late";
  EXPECT_EQ(FormatRow(row),
            std::string("2026-12-16T04:20:00.000Z,") + GetParam().field + ",late,,,,,,\n")
      << GetParam().elapsed.count() << " ns";
}

// 499'999 ns stays 0.000 and 500'000 ns becomes 0.001; anything below zero is written as 0.000.
// The largest count must round up to .855 as well, although adding half a millisecond to it first
// would overflow.
INSTANTIATE_TEST_SUITE_P(
    Rows, ElapsedTest,
    ::testing::Values(ElapsedCase{std::chrono::nanoseconds{0}, "0.000"},
                      ElapsedCase{std::chrono::nanoseconds{499'900}, "0.000"},
                      ElapsedCase{std::chrono::nanoseconds{499'999}, "0.000"},
                      ElapsedCase{std::chrono::nanoseconds{500'000}, "0.001"},
                      ElapsedCase{std::chrono::nanoseconds{1'499'999}, "0.001"},
                      // Ties go up, also from an odd millisecond: not to the even one.
                      ElapsedCase{std::chrono::nanoseconds{1'500'000}, "0.002"},
                      ElapsedCase{std::chrono::nanoseconds{2'500'000}, "0.003"},
                      ElapsedCase{std::chrono::nanoseconds{666'666'600}, "0.667"},
                      // Row 3 of a 333.3333 ms interval.
                      ElapsedCase{std::chrono::nanoseconds{999'999'900}, "1.000"},
                      ElapsedCase{std::chrono::nanoseconds{59'999'999'500'000}, "60000.000"},
                      // A year and more: a service records for that long.
                      ElapsedCase{std::chrono::nanoseconds{31'622'400'999'499'999}, "31622400.999"},
                      ElapsedCase{std::chrono::nanoseconds{31'622'400'999'500'000}, "31622401.000"},
                      ElapsedCase{std::chrono::nanoseconds::max(), "9223372036.855"},
                      // A run begun an instant before the recording's start.
                      ElapsedCase{std::chrono::nanoseconds{-400'000}, "0.000"},
                      ElapsedCase{std::chrono::nanoseconds{-600'000}, "0.000"},
                      ElapsedCase{std::chrono::nanoseconds::min(), "0.000"}));

// A line break inside a comment becomes a space; otherwise "b" would start a line without "#" and
// be read as the header.
TEST(CsvFormatTest, HeadHasOneLinePerCommentAndTheHeader) {
  EXPECT_EQ(FormatHead({"volmira 0.1.0", "board: a\nb"}),
            "# volmira 0.1.0\n# board: a b\n"
            "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n");
}

TEST(CsvFormatTest, DecimalPointStaysAPointUnderAFrenchLocale) {
  // The second locale is tried only if the first is missing. A failed setlocale changes nothing,
  // so the skip leaves the locale as it was.
  if (std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr &&
      std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
    GTEST_SKIP() << "no locale with a decimal comma installed";
  }
  // A decimal comma here would split 2.50980392156863 into two fields.
  const std::string line = FormatRow(RowOfRun(Ok().run, kClock));
  // The locale belongs to the whole process, so it is put back before anything else runs.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(line, Ok().line);
}

// A comma, a double quote or a carriage return calls for quotes; semicolons, spaces and single
// quotes do not, and an empty field stays empty.
TEST(CsvFormatTest, QuotesOnlyWhatNeedsIt) {
  EXPECT_EQ(QuoteField(""), "");
  EXPECT_EQ(QuoteField("plain text; with 'quotes'"), "plain text; with 'quotes'");
  EXPECT_EQ(QuoteField("a,b"), "\"a,b\"");
  EXPECT_EQ(QuoteField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(QuoteField("a\rb"), "\"a\rb\"");
}

// The shortest text that reads back to the same double: what the value
// columns and the broker's states hold.
TEST(CsvFormatTest, ValueTextIsTheShortestExactText) {
  // 0.1 + 0.2 is not the double nearest to 0.3, so it needs all 17 digits. Exponents have at least
  // two digits, as in 1e-07.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {21.53, "21.53"},     {0.0, "0"},      {-0.5, "-0.5"},
      {100.0, "100"},       {1e-7, "1e-07"}, {0.1 + 0.2, "0.30000000000000004"},
      {-273.15, "-273.15"}, {1e21, "1e+21"}, {123456789012.0, "123456789012"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValueText(c.value), c.text) << c.text;
}

// A row with a setup ends with its two values, each as ValueText writes it:
// the longest texts a double has, one value missing, none at all.
TEST(CsvFormatTest, ValuesEndTheLineAfterTheNote) {
  using Values = std::array<std::optional<double>, 2>;
  // Has no line end, since the note and the values still follow its last comma.
  const std::string ok =
      "2026-12-16T04:20:01.123Z,1.123,ok,0E,128,2.50980392156863,179,3.50980392156863,";
  const struct {
    Values values;
    const char* note;
    std::string line;
  } cases[] = {
      {{21.53, -0.5}, "", ok + ",21.53,-0.5\n"},
      {{-2.2250738585072014e-308, -1.7976931348623157e308},
       "",
       ok + ",-2.2250738585072014e-308,-1.7976931348623157e+308\n"},
      {{std::nullopt, 0.1 + 0.2}, "", ok + ",,0.30000000000000004\n"},
      {{}, "", ok + ",,\n"},
      {{-273.15, 1e21}, "sensor, loose", ok + "\"sensor, loose\",-273.15,1e+21\n"},
  };
  for (const auto& c : cases) {
    CsvRow row = RowOfRun(Ok().run, kClock);
    row.note = c.note;
    // Values that are set but both missing still add their two commas, so the row keeps eleven
    // fields. A row whose values are never set ends after the note, as in the tests above.
    row.values = c.values;
    EXPECT_EQ(FormatRow(row), c.line);
  }
}

}  // namespace
}  // namespace volmira
