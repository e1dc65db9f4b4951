/*
 * Checks the recording reader from three sides: a file written by the real Recorder and read back,
 * hand-made texts that must still give one known row, and broken texts that must be refused with
 * an exact message. The round trip and the missing file go through ReadRecording and a path, while
 * the two tables hand their text straight to ParseRecording and need no disk. At, kHead and kOkRow
 * share one moment and one row, and the expected rows and messages lean on their numbers.
 */
#include "recording/csv_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/recorder.h"

namespace volmira {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

constexpr std::string_view kHead =
    "# volmira 0.1.0\n"
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n";
// The volts follow from the raw bytes on a scale where 255 is 5 V: 128 * 5 / 255 = 2.5098 and 179
// * 5 / 255 = 3.5098. The note is empty, hence the comma at the end.
constexpr std::string_view kOkRow =
    "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,3.50980392156863,\n";

// Counts from 04:20:00 UTC, so At(1, 123) is the 04:20:01.123Z of kOkRow.
sys_time<milliseconds> At(int seconds, int millis = 0) {
  return sys_days(std::chrono::year{2026} / 12 / 16) + std::chrono::hours{4} +
         std::chrono::minutes{20} + std::chrono::seconds(seconds) + milliseconds(millis);
}

// Names a file after the running test and deletes it at the end of the scope, also when an
// assertion leaves the test early. The process id keeps parallel runs apart. Build it only inside
// a test body, since current_test_info() is null elsewhere, and only in a plain TEST: the name of
// a parameterised test holds a slash, which would point into another directory.
class TempFile {
 public:
  TempFile()
      : path_(std::filesystem::temp_directory_path() /
              ("volmira-reader-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".csv")) {}
  ~TempFile() { std::filesystem::remove(path_); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(CsvReaderTest, ReadsBackWhatTheRecorderWrote) {
  TempFile file;
  // Ties 1000 s on the steady clock to 04:20:00 UTC. Elapsed times count from this point, not from
  // the steady clock's own zero.
  const RecordingClock clock{steady_clock::time_point(1000s), At(0)};
  const auto run = [&](int seconds, RunStatus status, std::optional<std::array<std::uint8_t, 2>> in,
                       std::string note = {}) {
    RunResult result;
    result.status = status;
    result.outputs = std::uint8_t{0x0E};
    result.inputs = in;
    result.startedAt = At(seconds, 123);
    // Both clocks get the same offset, so the two time columns must agree: run(1, ...) reads back
    // as 04:20:01.123 and 1123 ms.
    result.startedSteady = clock.steady + std::chrono::seconds(seconds) + 123ms;
    result.note = std::move(note);
    return result;
  };
  {
    // The inner block ends the recorder's life before the file is read.
    Recorder recorder(
        RecorderOptions{.path = file.Path(), .overwrite = true, .interval = "1 s", .board = "test"},
        clock);
    recorder.Record(run(1, RunStatus::kOk, std::array<std::uint8_t, 2>{128, 179}));
    recorder.Record(run(2, RunStatus::kNoBoard, std::nullopt));
    // The note has quotes, a comma and a line break, so this row takes two lines of the file and
    // the reader must still find where the next one starts.
    recorder.Record(run(3, RunStatus::kBadOutput, std::nullopt, "field \"Edit2\", bad\nvalue"));
    // Events give only a steady time. Their wall time comes from the clock pair: 4 s after the
    // start is At(4).
    recorder.RecordEvent("late", clock.steady + 4s);
    recorder.RecordEvent("paused", clock.steady + 5s);
    recorder.RecordEvent("resumed", clock.steady + 9s);
    recorder.Record(run(10, RunStatus::kStuck, std::nullopt));
    recorder.Record(run(11, RunStatus::kFailed, std::nullopt, "Input/output error"));
    // The two ends of the byte range.
    recorder.Record(run(12, RunStatus::kOk, std::array<std::uint8_t, 2>{0, 255}));
    recorder.Stop();
  }

  const std::vector<RecordedRow> rows = ReadRecording(file.Path());

  const std::optional<std::uint8_t> outputs = 0x0E;
  // Rows of runs carry the outputs, rows of events neither outputs nor inputs. kFailed comes back
  // under another name, kNoAnswer.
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
  // Stops on a wrong count, since the loop indexes both vectors by the size of one.
  ASSERT_EQ(rows.size(), expected.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], expected[i]) << "row " << i;
  }
}

// Files written by hand or saved again by a spreadsheet, still read as the
// same one row.
struct Variant {
  // Becomes the end of the test's name, where GoogleTest takes only letters, digits and
  // underscores, and no name twice.
  const char* name;
  std::string text;
};

class CsvReaderVariantTest : public ::testing::TestWithParam<Variant> {};

// The elapsed time is 1000 ms although the clock time ends in .123, because it is read from
// elapsed_s and not worked out from time_utc. The parentheses round the expected row keep the
// macro from splitting it at its commas.
TEST_P(CsvReaderVariantTest, ReadsTheSameRow) {
  const std::vector<RecordedRow> rows = ParseRecording(GetParam().text);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (RecordedRow{At(1, 123), 1000ms, RecordedStatus::kOk, std::uint8_t{0x0E},
                                  std::array<std::uint8_t, 2>{128, 179}}));
}

// The spellings that may differ include lower-case hex, an elapsed time without decimals and
// rounded volts: 2.51 passes for raw 128, whose value is 2.5098, while 3.5 is refused among the
// bad files below. In the last text the quoted note holds a comma, doubled quotes and a line
// break, none of which ends the row.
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

struct BadFile {
  const char* name;
  // Keeps its own length, as the Binary text holds NUL bytes.
  std::string text;
  std::string message;
};

class CsvReaderBadFileTest : public ::testing::TestWithParam<BadFile> {};

// Reaching FAIL means the reader returned instead of throwing. An exception of another type is not
// caught here, and GoogleTest reports it as a failure. The whole message is compared, so new
// wording in the reader needs the same change in the table.
TEST_P(CsvReaderBadFileTest, SaysWhereAndWhat) {
  try {
    ParseRecording(GetParam().text);
    FAIL() << "the file was taken";
  } catch (const RecordingReadError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

const std::string kHeadText(kHead);

INSTANTIATE_TEST_SUITE_P(
    Files, CsvReaderBadFileTest,
    ::testing::Values(
        BadFile{"Empty", "",
                "line 1: the file ends before the header line; this is not a recording"},
        BadFile{"CommentsOnly", "# one\n# two\n",
                "line 3: the file ends before the header line; this is not a recording"},
        BadFile{"Binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
                "line 3: binary data; this is not a text file"},
        BadFile{"PlainText", "Dear board,\nhow are you?\n",
                "line 1: expected the header line "
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note; "
                "this is not a recording"},
        BadFile{"OtherCsv", "# volmira\ntime,volts\n1,2.5\n",
                "line 2: expected the header line "
                "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note; "
                "this is not a recording"},
        BadFile{"RawNotANumber",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,ok,0E,12x,2.5,179,3.50980392156863,\n",
                "line 3: in1_raw is not a valid value: \"12x\""},
        BadFile{"RawTooLarge",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,256,5,\n",
                "line 3: in2_raw is not a valid value: \"256\""},
        BadFile{"VoltsNotOfTheRaw",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,3.5,179,3.50980392156863,\n",
                "line 3: in1_volts is not a valid value: \"3.5\""},
        BadFile{"ImpossibleDate", kHeadText + "2026-02-30T04:20:01.123Z,1.000,no-board,,,,,,\n",
                "line 3: time_utc is not a valid value: \"2026-02-30T04:20:01.123Z\""},
        BadFile{"ElapsedWithUnit", kHeadText + "2026-12-16T04:20:01.123Z,1.5s,no-board,,,,,,\n",
                "line 3: elapsed_s is not a valid value: \"1.5s\""},
        BadFile{"OutputsNotHex", kHeadText + "2026-12-16T04:20:01.123Z,1.000,no-board,G1,,,,,\n",
                "line 3: outputs is not a valid value: \"G1\""},
        BadFile{"UnknownStatus", kHeadText + "2026-12-16T04:20:01.123Z,1.000,okay,,,,,,\n",
                "line 3: unknown status \"okay\""},
        BadFile{"InputsWithoutOk",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,stuck,0E,128,2.50980392156863,179,"
                            "3.50980392156863,\n",
                "line 3: the inputs do not go with the status: an ok row has both, others none"},
        BadFile{"OkWithOneInput",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,,,\n",
                "line 3: the inputs do not go with the status: an ok row has both, others none"},
        BadFile{"TooFewFields",
                kHeadText + std::string(kOkRow) + "2026-12-16T04:20:02.124Z,2.001\n",
                "line 4: 2 fields instead of 9"},
        BadFile{"TooManyFields", kHeadText + "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,,x\n",
                "line 3: 10 fields instead of 9"},
        BadFile{"CutShort",
                kHeadText + std::string(kOkRow) + "2026-12-16T04:20:02.124Z,2.001,ok,0E,12",
                "line 4: the last line has no line break; the file is cut short"},
        BadFile{"CutShortInAQuote",
                kHeadText + "2026-12-16T04:20:02.124Z,2.001,no-board,,,,,,\"Input/out",
                "line 3: a quoted field is never closed"},
        // The note of line 3 runs over two lines: the bad row is line 5.
        BadFile{"LineCountedAfterAMultiLineNote",
                kHeadText + "2026-12-16T04:20:01.123Z,1.000,bad-output,0E,,,,,\"two\nlines\"\n"
                            "2026-12-16T04:20:02.124Z,2.001,ok,0E,1000,,,,\n",
                "line 5: in1_raw is not a valid value: \"1000\""}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.name; });

TEST(CsvReaderTest, MissingFileIsUnreadable) {
  try {
    ReadRecording("/nonexistent/volmira.csv");
    FAIL() << "a missing file was read";
  } catch (const RecordingReadError& error) {
    EXPECT_EQ(error.Error().problem, CsvProblem::kUnreadable);
    EXPECT_EQ(error.Error().line, 0);
  }
}

}  // namespace
}  // namespace volmira
