#include "recording/recording_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>
#include <thread>

#include "recording/recorder.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/recording_csv.h"
#include "tests/support/recording_dir.h"

namespace volmira {
namespace {

namespace fs = std::filesystem;

using RecordingFileTest = test::RecordingDirTest;

TEST_F(RecordingFileTest, AnExistingFileIsKeptUnlessOverwriteIsAsked) {
  const fs::path path = dir_ / "runs.csv";
  std::ofstream(path) << "precious\n";
  try {
    RecordingFile::Create(path, false);
    FAIL() << "an existing file was taken";
  } catch (const RecordingError& error) {
    EXPECT_NE(std::string(error.what()).find("exists already"), std::string::npos) << error.what();
  }
  EXPECT_EQ(test::ReadText(path), "precious\n");
  RecordingFile::Create(path, true)->Append("new\n");
  EXPECT_EQ(test::ReadText(path), "new\n");
}

TEST_F(RecordingFileTest, AFileThatCannotBeCreatedSaysWhy) {
  const fs::path path = dir_ / "missing" / "runs.csv";
  try {
    RecordingFile::Create(path, true);
    FAIL() << "created in a folder that does not exist";
  } catch (const RecordingError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot record to " + path.string() + ": No such file or directory");
  }
}

TEST_F(RecordingFileTest, EveryRowReachesTheSystemAtOnce) {
  const fs::path path = dir_ / "runs.csv";
  auto file = RecordingFile::Create(path, false);
  file->Append("a,1\n");
  EXPECT_EQ(test::ReadText(path), "a,1\n");
  file->Append("b,2\n");
  EXPECT_EQ(test::ReadText(path), "a,1\nb,2\n");
  file->Close();
}

// A full disk mid-row: the file keeps its complete rows and nothing of the
// one that did not fit, and says so.
TEST_F(RecordingFileTest, AFullDiskLeavesTheLastCompleteRow) {
  const fs::path path = dir_ / "runs.csv";
  auto file = RecordingFile::Create(path, false);
  file->Append("first,row\n");

  std::string message;
  try {
    const test::FileSizeLimit limit(16);
    file->Append("second,row,longer than what is left\n");
  } catch (const RecordingError& error) {
    message = error.what();
  }

  EXPECT_NE(message.find("stopped"), std::string::npos) << message;
  EXPECT_EQ(test::ReadText(path), "first,row\n");
  EXPECT_THROW(file->Append("more\n"), RecordingError);
  EXPECT_EQ(test::ReadText(path), "first,row\n");
}

// A new file takes the umask as other programs' files do: a shared group's
// umask 002 lets the group write it, a private 077 keeps it to its owner.
TEST_F(RecordingFileTest, ANewFileHasTheModeTheUmaskLeaves) {
  const struct Case {
    mode_t umask;
    fs::perms perms;
  } cases[] = {
      {022, fs::perms(0644)},
      {002, fs::perms(0664)},
      {077, fs::perms(0600)},
  };
  for (const Case& c : cases) {
    const fs::path path = dir_ / ("umask-" + std::to_string(c.umask) + ".csv");
    const mode_t saved = ::umask(c.umask);
    const auto file = RecordingFile::Create(path, false);
    ::umask(saved);
    EXPECT_EQ(fs::status(path).permissions(), c.perms) << "umask " << std::oct << c.umask;
  }
}

// Noticed by the sync thread, whose look comes every kSyncInterval: rows go
// on being taken until then.
TEST_F(RecordingFileTest, AFileRemovedWhileRecordingStopsTheRecording) {
  using namespace std::chrono_literals;
  const fs::path path = dir_ / "runs.csv";
  auto file = RecordingFile::Create(path, false);
  file->Append("a\n");
  fs::remove(path);
  std::string message;
  const auto end = std::chrono::steady_clock::now() + 3 * kSyncInterval;
  while (message.empty() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(100ms);
    try {
      file->Append("b\n");
    } catch (const RecordingError& error) {
      message = error.what();
    }
  }
  EXPECT_EQ(message, "Recording to " + path.string() + " stopped: the file was removed");
  EXPECT_THROW(file->Append("c\n"), RecordingError);
}

// Daily files switch at UTC midnight: each day's file has its own head, and
// every row lands in exactly one of them.
TEST_F(RecordingFileTest, DailyFilesSwitchAtMidnightWithoutLosingARow) {
  using namespace std::chrono;
  const sys_days day{year{2026} / 12 / 16};
  const RecordingClock clock{steady_clock::now(), day + hours{23} + minutes{59} + seconds{58}};
  Recorder recorder(
      {.path = dir_ / "board.csv", .splitDaily = true, .interval = "1 s", .board = ""}, clock);
  for (int second = 0; second < 4; ++second) {
    recorder.RecordEvent("late", clock.steady + seconds{second});
  }
  recorder.Stop();

  const std::string head = "# " + ProgramVersion() +
                           "\n# start: 2026-12-16T23:59:58.000Z\n# interval: 1 s\n# board: \n"
                           "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_"
                           "volts,note\n";
  EXPECT_EQ(test::ReadText(dir_ / "board-2026-12-16.csv"),
            head +
                "2026-12-16T23:59:58.000Z,0.000,late,,,,,,\n"
                "2026-12-16T23:59:59.000Z,1.000,late,,,,,,\n");
  EXPECT_EQ(test::ReadText(dir_ / "board-2026-12-17.csv"),
            head +
                "2026-12-17T00:00:00.000Z,2.000,late,,,,,,\n"
                "2026-12-17T00:00:01.000Z,3.000,late,,,,,,\n");
  // Started again the same day, the recorder never overwrites that day's file.
  Recorder again({.path = dir_ / "board.csv", .splitDaily = true, .interval = "", .board = ""},
                 clock);
  EXPECT_EQ(again.FileName(), (dir_ / "board-2026-12-16.1.csv").string());
}

}  // namespace
}  // namespace volmira
