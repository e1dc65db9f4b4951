/*
 * Checks how a recording is read back, from a file with ReadRecording or from text with
 * ParseRecording. Both give the rows and tell whether the end was cut: a cut end is a result,
 * while a complete but wrong row or a file that cannot be read throws RecordingReadError. Notes
 * and progress reach the caller through callbacks, and a progress callback that returns false ends
 * the work with RecordingReadCancelled. The tables build their input from the same header and row
 * texts, with At giving the matching times.
 */
#include "recording/csv_reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/csv_format.h"
#include "recording/recorder.h"
#include "tests/support/recording_dir.h"

namespace volmira {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr std::string_view kHead =
    "# volmira 0.1.0\n"
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n";
// The last comma opens the empty note, the ninth field. time_utc and elapsed_s differ in their
// milliseconds here, and the reader takes each as it stands.
constexpr std::string_view kOkRow =
    "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,3.50980392156863,\n";

// Counts from 04:20:00, so At(1, 123) is the time in kOkRow.
sys_time<milliseconds> At(int seconds, int millis = 0) {
  return sys_days(std::chrono::year{2026} / 12 / 16) + std::chrono::hours{4} +
         std::chrono::minutes{20} + std::chrono::seconds(seconds) + milliseconds(millis);
}

using CsvReaderTest = test::RecordingDirTest;

TEST_F(CsvReaderTest, ReadsBackWhatTheRecorderWrote) {
  const std::filesystem::path path = dir_ / "recording.csv";
  // The steady start of 1000 s must not show in the rows read back: a run at 1001.123 s comes out
  // as 1123 ms.
  const RecordingClock clock{steady_clock::time_point(1000s), At(0)};
  // Outputs are set for every run whatever its status, so the run rows expected below carry 0E and
  // the event rows carry none. Both clocks get the same 123 ms.
  const auto run = [&](int seconds, RunStatus status, std::optional<std::array<std::uint8_t, 2>> in,
                       std::string note = {}) {
    RunResult result;
    result.status = status;
    result.outputs = std::uint8_t{0x0E};
    result.inputs = in;
    result.startedAt = At(seconds, 123);
    result.startedSteady = clock.steady + std::chrono::seconds(seconds) + 123ms;
    result.note = std::move(note);
    return result;
  };
  {
    Recorder recorder(
        RecorderOptions{.path = path, .overwrite = true, .interval = "1 s", .board = "test"},
        clock);
    recorder.Record(run(1, RunStatus::kOk, std::array<std::uint8_t, 2>{128, 179}));
    recorder.Record(run(2, RunStatus::kNoBoard, std::nullopt));
    // This note needs quotes and runs over two lines of the file, yet must come back as one row
    // and not shift those after it.
    recorder.Record(run(3, RunStatus::kBadOutput, std::nullopt, "field \"Edit2\", bad\nvalue"));
    recorder.RecordEvent("late", clock.steady + 4s);
    recorder.RecordEvent("paused", clock.steady + 5s);
    recorder.RecordEvent("resumed", clock.steady + 9s);
    recorder.Record(run(10, RunStatus::kStuck, std::nullopt));
    // kFailed has no status word of its own in the file: it is read back as kNoAnswer.
    recorder.Record(run(11, RunStatus::kFailed, std::nullopt, "Input/output error"));
    recorder.Record(run(12, RunStatus::kOk, std::array<std::uint8_t, 2>{0, 255}));
    // The recorder is stopped and destroyed before the file is opened for reading, so that the
    // last rows are in it.
    recorder.Stop();
  }

  const RecordingRead read = ReadRecording(path);
  EXPECT_EQ(read.cut, RecordingCut::kNone);
  const std::vector<RecordedRow>& rows = read.rows;

  const std::optional<std::uint8_t> outputs = 0x0E;
  const std::vector<RecordedRow> expected{
      {At(1, 123), 1123ms, RecordedStatus::kOk, outputs, std::array<std::uint8_t, 2>{128, 179}},
      {At(2, 123), 2123ms, RecordedStatus::kNoBoard, outputs, std::nullopt},
      {At(3, 123), 3123ms, RecordedStatus::kBadOutput, outputs, std::nullopt},
      {At(4), 4000ms, RecordedStatus::kLate, std::nullopt, std::nullopt},
      {At(5), 5000ms, RecordedStatus::kPaused, std::nullopt, std::nullopt},
      {At(9), 9000ms, RecordedStatus::kResumed, std::nullopt, std::nullopt},
      {At(10, 123), 10123ms, RecordedStatus::kStuck, outputs, std::nullopt},
      {At(11, 123), 11123ms, RecordedStatus::kNoAnswer, outputs, std::nullopt},
      {At(12, 123), 12123ms, RecordedStatus::kOk, outputs, std::array<std::uint8_t, 2>{0, 255}},
  };
  // Stops the test on a wrong count, as the loop indexes both vectors with the same i.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], expected[i]) << "row " << i;
  }
}

// Files written by hand or saved again by a spreadsheet, still read as the
// same one row.
struct Variant {
  const char* name;
  std::string text;
};

class CsvReaderVariantTest : public ::testing::TestWithParam<Variant> {};

// Compares the whole row, so a variant may not change the time, the elapsed time, the outputs or
// the raw inputs.
TEST_P(CsvReaderVariantTest, ReadsTheSameRow) {
  const RecordingRead read = ParseRecording(GetParam().text);
  EXPECT_EQ(read.cut, RecordingCut::kNone);
  const std::vector<RecordedRow>& rows = read.rows;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (RecordedRow{At(1, 123), 1000ms, RecordedStatus::kOk, std::uint8_t{0x0E},
                                  std::array<std::uint8_t, 2>{128, 179}}));
}

// Accepted besides the recorder's own form: a byte order mark, CR LF line ends, quotes around
// plain fields, "1" for 1.000, "0e" for 0E and volts with fewer digits. The last variant has a CR
// LF inside a quoted note, which must not end the record.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderVariantTest,
    ::testing::Values(
        Variant{"AsWritten", std::string(kHead) + std::string(kOkRow)},
        Variant{"ByteOrderMark", "\xEF\xBB\xBF" + std::string(kHead) + std::string(kOkRow)},
        Variant{"CrLf",
                "# volmira\r\n"
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\r\n"
                "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,"
                "3.50980392156863,\r\n"},
        Variant{"EveryFieldQuoted",
                std::string(kHead) + "\"2026-12-16T04:20:01.123Z\",\"1.000\",\"ok\",\"0E\",\"128\","
                                     "\"2.50980392156863\",\"179\",\"3.50980392156863\",\"\"\n"},
        Variant{"FewerVoltDigits",
                std::string(kHead) + "2026-12-16T04:20:01.123Z,1,ok,0e,128,2.51,179,3.5098,\n"},
        Variant{"NoteOverTwoLines",
                std::string(kHead) +
                    "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,"
                    "3.50980392156863,\"a, \"\"b\"\"\r\nc\"\r\n"}),
    [](const ::testing::TestParamInfo<Variant>& info) { return info.param.name; });

// A file recorded with a setup: two value columns after the note, each a
// number, a spreadsheet's "+" or fewer digits, or empty for none.
TEST(CsvReaderValuesTest, KeepsTheValuesOfAFileWithASetup) {
  // The two extra names in the header make every row eleven fields long. The comment lines before
  // it vary in number and are skipped, even one that looks like a setting.
  const RecordingRead read = ParseRecording(
      "# volmira\n# setup: boiler.toml sha256 00\n# name = \"boiler\"\n# columns follow\n"
      "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note,in1_value,"
      "in2_value\n"
      "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,3.50980392156863,,"
      "24.823596360034117,+7.52\n"
      "2026-12-16T04:20:02.123Z,2.000,ok,0E,0,0,1,0.0196078431372549,\"a, b\",,-1e-07\n"
      "2026-12-16T04:20:03.123Z,3.000,no-board,0E,,,,,,,\n");
  ASSERT_EQ(read.rows.size(), 3U);
  using Values = std::array<std::optional<double>, 2>;
  // "+7.52" is read as 7.52; the sign is allowed though ValueText writes none.
  EXPECT_EQ(read.rows[0].values, (Values{24.823596360034117, 7.52}));
  EXPECT_EQ(read.rows[1].values, (Values{std::nullopt, -1e-07}));
  // In a file with value columns a row without values still has the pair, with both halves empty.
  EXPECT_EQ(read.rows[2].values, (Values{std::nullopt, std::nullopt}));
}

// Each row's note, with its index and its quotes undone; rows without a note
// are not told of.
TEST(CsvReaderNotesTest, GivesEachNoteAsWritten) {
  // Stops after the comma before the note, so the text appended to it becomes the note.
  const std::string row =
      "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,"
      "3.50980392156863,";
  std::vector<std::pair<std::size_t, std::string>> notes;
  // Five rows follow: no note, a plain one, one with doubled quotes, one over two lines and a
  // quoted empty one. The indexes count rows from 0 and not lines of the file, so the note over
  // two lines is still index 3.
  const RecordingRead read = ParseRecording(
      std::string(kHead) + row + "\n" + row + "paused\n" + row +
          "\"paused; alarm Fan raised: in1 \"\"31\"\" above 30\"\n" + row + "\"a\r\nb\"\n" + row +
          "\"\"\n",
      {}, [&](std::size_t index, std::string_view note) { notes.emplace_back(index, note); });
  ASSERT_EQ(read.rows.size(), 5U);
  // Rows 0 and 4 are missing: an empty note in quotes counts as no note, too.
  EXPECT_EQ(
      notes,
      (std::vector<std::pair<std::size_t, std::string>>{
          {1, "paused"}, {2, "paused; alarm Fan raised: in1 \"31\" above 30"}, {3, "a\r\nb"}}));
}

struct BadFile {
  const char* name;
  std::string text;
  std::string message;
};

class CsvReaderBadFileTest : public ::testing::TestWithParam<BadFile> {};

// Compares the full message, so the line number, the column name and the quoted text are all
// fixed. FAIL() covers a file that is read without an error.
TEST_P(CsvReaderBadFileTest, SaysWhereAndWhat) {
  try {
    ParseRecording(GetParam().text);
    FAIL() << "the file was taken";
  } catch (const RecordingReadError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

// A std::string, because a string_view cannot be joined to the literals below with +.
const std::string kHeadText(kHead);

// What is wrong inside a record (tests/recording/csv_row_parser_test.cpp) or
// between records (tests/recording/csv_record_splitter_test.cpp), told at the
// line of the file.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderBadFileTest,
    ::testing::Values(
        // A complete bad row stays an error, cut end or not.
        BadFile{"BadRowBeforeACutOne",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,okay,,,,,,\n2026-12-16T04:20:02",
                "line 3: unknown status \"okay\""},
        BadFile{"BadRowAfterAGoodOne",
                kHeadText + std::string(kOkRow) + "2026-12-16T04:20:02.124Z,2.001\n",
                "line 4: 2 fields instead of 9"},
        // The note of line 3 runs over two lines: the bad row is line 5.
        BadFile{"LineCountedAfterAMultiLineNote",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,bad-output,0E,,,,,\"two\nlines\"\n"
                            "2026-12-16T04:20:02.124Z,2.001,ok,0E,1000,,,,\n",
                "line 5: in1_raw is not a valid value: \"1000\""},
        BadFile{"NineFieldsUnderElevenColumns",
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note,"
                "in1_value,in2_value\n" +
                    std::string(kOkRow),
                "line 2: 9 fields instead of 11"},
        BadFile{"ValueNotANumber",
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note,"
                "in1_value,in2_value\n"
                "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,"
                "3.50980392156863,,1.5,nan\n",
                "line 2: in2_value is not a valid value: \"nan\""}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

// Files whose end was cut by a killed recorder or a power cut: the rows before
// the cut line are kept, and the cut is told.
struct CutFile {
  const char* name;
  std::string text;
  RecordingCut cut;
  // Complete rows before the cut, which must all come back.
  std::size_t rows;
};

class CsvReaderCutFileTest : public ::testing::TestWithParam<CutFile> {};

TEST_P(CsvReaderCutFileTest, KeepsTheCompleteRows) {
  const RecordingRead read = ParseRecording(GetParam().text);
  EXPECT_EQ(read.cut, GetParam().cut);
  ASSERT_EQ(read.rows.size(), GetParam().rows);
  for (std::size_t i = 0; i < read.rows.size(); ++i) {
    // OkRows puts its rows one second apart from At(1, 123) on, so row 1 must be at 04:20:02.123.
    // A row lost at the front would show here even if the count were right.
    EXPECT_EQ(read.rows[i].time, At(1, 123) + seconds(i)) << "row " << i;
  }
}

// Zero bytes, as a power cut can leave at the end of a file. The length is given because a literal
// would end at its first zero.
const std::string kNuls(4096, '\0');

// The seconds are "0" plus one digit, so count may be 9 at most: a tenth row would read 04:20:010.
// Elapsed stays 1.000 in each row.
std::string OkRows(int count) {
  std::string rows;
  for (int i = 0; i < count; ++i) {
    rows += "2026-12-16T04:20:0" + std::to_string(1 + i) +
            ".123Z,1.000,ok,0E,128,2.50980392156863,179,3.50980392156863,\n";
  }
  return rows;
}

// A line counts once its line end is there. A header without one gives kBeforeHeader, while a
// header with one and no rows is a whole recording. OkRows(2) without its last line feed keeps one
// row, and a lone CR in its place does not help. Inside an open quoted note a line break ends
// nothing, so the row it belongs to is dropped as a whole. Zero bytes after three full rows leave
// those three.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderCutFileTest,
    ::testing::Values(
        CutFile{"Empty", "", RecordingCut::kBeforeHeader, 0},
        CutFile{"CommentsOnly", "# one\n# two\n", RecordingCut::kBeforeHeader, 0},
        CutFile{"InAComment", "# volm", RecordingCut::kBeforeHeader, 0},
        CutFile{"InTheHeader", "# volmira\ntime_utc,elapsed_s,sta", RecordingCut::kBeforeHeader, 0},
        CutFile{"BeforeTheHeaderLineEnd", kHeadText.substr(0, kHeadText.size() - 1),
                RecordingCut::kBeforeHeader, 0},
        CutFile{"NulsForTheHeader", "# volmira\n" + kNuls, RecordingCut::kBeforeHeader, 0},
        CutFile{"OnlyNuls", kNuls, RecordingCut::kBeforeHeader, 0},
        CutFile{"HeaderOnly", kHeadText, RecordingCut::kNone, 0},
        CutFile{"InARow", kHeadText + OkRows(2) + "2026-12-16T04:20:03.123Z,3.001,ok,0E,12",
                RecordingCut::kLastLine, 2},
        // Whole but for its line end, the row may still have lost digits.
        CutFile{"BeforeTheLineEnd", kHeadText + OkRows(2).substr(0, OkRows(2).size() - 1),
                RecordingCut::kLastLine, 1},
        CutFile{"BetweenCrAndLf", kHeadText + OkRows(2).substr(0, OkRows(2).size() - 1) + "\r",
                RecordingCut::kLastLine, 1},
        CutFile{"InANote", kHeadText + "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,\"Input/out",
                RecordingCut::kLastLine, 0},
        CutFile{"InANoteOverTwoLines",
                kHeadText + OkRows(1) + "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,\"two\nli",
                RecordingCut::kLastLine, 1},
        CutFile{"AfterAQuotedNote",
                kHeadText + OkRows(1) + "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,\"a, b\"",
                RecordingCut::kLastLine, 1},
        CutFile{"BetweenCrAndLfAfterAQuotedNote",
                kHeadText + OkRows(1) + "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,\"a, b\"\r",
                RecordingCut::kLastLine, 1},
        CutFile{"NulsAfterTheLastRow", kHeadText + OkRows(3) + kNuls, RecordingCut::kLastLine, 3},
        CutFile{"NulsInARow", kHeadText + OkRows(3) + "2026-12-16T04:2" + kNuls,
                RecordingCut::kLastLine, 3},
        CutFile{"CrLf",
                "# volmira\r\n" + std::string(kCsvHeader) + "\r\n2026-12-16T04:20:01.123Z,1",
                RecordingCut::kLastLine, 0}),
    [](const ::testing::TestParamInfo<CutFile>& info) { return info.param.name; });

TEST_F(CsvReaderTest, MissingFileIsUnreadable) {
  try {
    ReadRecording("/nonexistent/volmira.csv");
    FAIL() << "a missing file was read";
  } catch (const RecordingReadError& error) {
    EXPECT_EQ(error.Error().problem, CsvProblem::kUnreadable);
    EXPECT_EQ(error.Error().line, 0);
  }
}

// Long enough for progress in the middle of both reading and parsing.
std::string LongRecording() {
  // Appends whole rows until 10 MiB are reached, so the text ends with a line end and is not a cut
  // file. At 80 bytes a row that makes about 131,000 rows, all with the same time, which the
  // reader accepts.
  std::string text = kHeadText;
  while (text.size() < (std::size_t{10} << 20)) text += kOkRow;
  return text;
}

// Opening a named pipe for reading waits for a writer, and a device may never
// end: neither is read, and the refusal comes at once.
TEST_F(CsvReaderTest, ReadsRegularFilesOnly) {
  const std::filesystem::path fifo = dir_ / "fifo.csv";
  // Without the pipe the path would be a missing file, and the test would meet kUnreadable
  // instead.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing ever opens the pipe for writing, so a plain blocking open would hang the test here,
  // and /dev/zero would be read without end.
  for (const std::filesystem::path& path : {fifo, dir_, std::filesystem::path("/dev/zero")}) {
    try {
      ReadRecording(path);
      // ADD_FAILURE does not leave the test, so the remaining paths are still tried.
      ADD_FAILURE() << path << " was read";
    } catch (const RecordingReadError& error) {
      EXPECT_EQ(error.Error().problem, CsvProblem::kNotRegularFile) << path;
      EXPECT_EQ(std::string(error.what()),
                "not a regular file; a folder, a pipe or a device is not a recording");
    }
  }
}

TEST_F(CsvReaderTest, TellsProgressFromStartToEnd) {
  const std::filesystem::path path = dir_ / "recording.csv";
  const std::string text = LongRecording();
  // The temporary stream is closed at the end of this statement, so the file is complete before it
  // is read. Binary mode keeps its size equal to text.size(), on which the totals below rest.
  std::ofstream(path, std::ios::binary) << text;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
  // Returning true lets the reading go on.
  const RecordingRead read = ReadRecording(path, [&](std::uint64_t done, std::uint64_t total) {
    calls.emplace_back(done, total);
    return true;
  });
  EXPECT_EQ(read.cut, RecordingCut::kNone);
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls.front().first, 0u);
  // Reading and parsing each count the file's size once, so the total is twice that: up to
  // text.size() for reading, the rest for parsing.
  EXPECT_EQ(calls.back().first, 2 * text.size());
  for (std::size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].second, 2 * text.size());
    if (i > 0) {
      // Equal neighbours are allowed; progress may stand still but not go back.
      EXPECT_GE(calls[i].first, calls[i - 1].first);
    }
  }
  // Both bounds are left out: a call at exactly text.size() may be the end of reading, and one at
  // twice that is the end of the work. Only a call in between shows progress during parsing.
  const auto inParsing = [&](const auto& call) {
    return call.first > text.size() && call.first < 2 * text.size();
  };
  EXPECT_TRUE(std::any_of(calls.begin(), calls.end(), inParsing));
}

TEST_F(CsvReaderTest, StopsWhenProgressSaysSo) {
  const std::filesystem::path path = dir_ / "recording.csv";
  const std::string text = LongRecording();
  std::ofstream(path, std::ios::binary) << text;
  // Three places to stop: 0 at the very first call, 1 at the first call that reports bytes, and
  // text.size() + 1 while parsing.
  for (const std::uint64_t stopAt : {std::uint64_t{0}, std::uint64_t{1}, text.size() + 1}) {
    int calls = 0;
    bool calledAfterStop = false;
    bool stopped = false;
    try {
      ReadRecording(path, [&](std::uint64_t done, std::uint64_t) {
        // Looks at `stopped` before this call sets it, so it tells whether an earlier call had
        // already asked to stop. Set the other way round, the stopping call would count itself.
        calledAfterStop = calledAfterStop || stopped;
        ++calls;
        stopped = done >= stopAt;
        return !stopped;
      });
      ADD_FAILURE() << "read to the end, stopping at " << stopAt;
    } catch (const RecordingReadCancelled&) {
    }
    // Shows that the exception came after the callback asked for it.
    EXPECT_TRUE(stopped) << stopAt;
    EXPECT_FALSE(calledAfterStop) << stopAt;
  }
  // Parsing text without a file asks its callback as well, and ends in the same way.
  EXPECT_THROW(ParseRecording(text, [](std::uint64_t, std::uint64_t) { return false; }),
               RecordingReadCancelled);
}

}  // namespace
}  // namespace volmira
