// The setup a recording's head carries, read back: its path, its hash and
// its text as the recorder found it, from files as the recorder writes them
// and as editors and spreadsheets leave them.

#include "recording/recording_head.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "recording/csv_reader.h"
#include "recording/recorder.h"
#include "setup/setup.h"
#include "tests/support/recording_dir.h"

namespace volmira {
namespace {

constexpr std::string_view kHeader =
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note,in1_value,"
    "in2_value\n";

struct HeadCase {
  const char* name;
  std::string head;  // the comment lines; the header and a row follow
  std::optional<RecordedSetup> setup;
};

class RecordingHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(RecordingHeadTest, GivesTheSetupAsWritten) {
  const RecordingRead read =
      ParseRecording(GetParam().head + std::string(kHeader) +
                     "2026-12-16T04:20:01.123Z,1.000,ok,0E,128,2.50980392156863,179,"
                     "3.50980392156863,,24.8,7.5\n");
  ASSERT_EQ(read.rows.size(), 1U);
  ASSERT_EQ(read.setup.has_value(), GetParam().setup.has_value());
  if (!read.setup) return;
  EXPECT_EQ(read.setup->path, GetParam().setup->path);
  EXPECT_EQ(read.setup->sha256, GetParam().setup->sha256);
  EXPECT_EQ(read.setup->text, GetParam().setup->text);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, RecordingHeadTest,
    ::testing::Values(
        HeadCase{"NoSetup", "# volmira 0.2.0\n# start: 2026-12-16T04:20:01.123Z\n", std::nullopt},
        HeadCase{"Boiler",
                 "# volmira 0.2.0\n# interval: 1 s\n"
                 "# setup: /etc/volmira/record-any.toml sha256 ed5cb238\n"
                 "# # A boiler.\n# name = \"boiler\"\n# \n# [in1]\n# unit = \"\u00b0C\"\n"
                 "# columns follow\n",
                 RecordedSetup{"/etc/volmira/record-any.toml", "ed5cb238",
                               "# A boiler.\nname = \"boiler\"\n\n[in1]\nunit = \"\u00b0C\"\n"}},
        // The path is all up to the last " sha256 ".
        HeadCase{"PathWithSpacesAndTheMark",
                 "# setup: /home/a b/x sha256 y.toml sha256 0f1e\n# name = \"b\"\n"
                 "# columns follow\n",
                 RecordedSetup{"/home/a b/x sha256 y.toml", "0f1e", "name = \"b\"\n"}},
        // A multi-line string of the setup may hold the closing words.
        HeadCase{"ClosingWordsInTheText",
                 "# setup: s.toml sha256 00\n# name = \"\"\"\n# columns follow\n# \"\"\"\n"
                 "# columns follow\n",
                 RecordedSetup{"s.toml", "00", "name = \"\"\"\ncolumns follow\n\"\"\"\n"}},
        // Saved again by a spreadsheet: CR LF, the blank line's space gone.
        HeadCase{"SpreadsheetLineEnds",
                 "# setup: s.toml sha256 00\r\n# name = \"b\"\r\n#\r\n# [in2]\r\n"
                 "# columns follow\r\n",
                 RecordedSetup{"s.toml", "00", "name = \"b\"\n\n[in2]\n"}},
        HeadCase{"EmptySetup", "# setup: s.toml sha256 e3b0\n# columns follow\n",
                 RecordedSetup{"s.toml", "e3b0", ""}},
        // Edited by hand, the last line lost: the text runs to the header.
        HeadCase{"ClosingLineLost", "# setup: s.toml sha256 00\n# name = \"b\"\n",
                 RecordedSetup{"s.toml", "00", "name = \"b\"\n"}},
        HeadCase{"NoHash", "# setup: s.toml\n# columns follow\n", RecordedSetup{"s.toml", "", ""}}),
    [](const ::testing::TestParamInfo<HeadCase>& info) { return info.param.name; });

using RecordedHeadTest = test::RecordingDirTest;

// What the recorder writes comes back as the setup's text was.
TEST_F(RecordedHeadTest, ReadsBackTheRecordersHead) {
  const std::string text =
      "# A boiler.\nname = \"boiler\"\n\n[in2]\nname = \"Water pressure\"\nunit = \"bar\"\n"
      "points = [[0.5, 0], [4.5, 10]]\n";
  setup::LoadResult loaded = setup::ParseSetup(text, "/etc/volmira/boiler.toml");
  ASSERT_TRUE(loaded.setup) << (loaded.errors.empty() ? "" : loaded.errors.front());
  loaded.setup->path = "/etc/volmira/boiler.toml";
  const std::filesystem::path path = dir_ / "recording.csv";
  {
    Recorder recorder(RecorderOptions{.path = path,
                                      .overwrite = true,
                                      .interval = "1 s",
                                      .board = "test",
                                      .setup = std::make_shared<const setup::Setup>(*loaded.setup),
                                      .setupSha256 = "9c1f"},
                      RecordingClock::Now());
    recorder.Stop();
  }
  const RecordingRead read = ReadRecording(path);
  ASSERT_TRUE(read.setup);
  EXPECT_EQ(read.setup->path, "/etc/volmira/boiler.toml");
  EXPECT_EQ(read.setup->sha256, "9c1f");
  EXPECT_EQ(read.setup->text, text);
}

}  // namespace
}  // namespace volmira
