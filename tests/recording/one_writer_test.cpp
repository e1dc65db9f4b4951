// A recording file has one writer and stays whole whatever else happens to
// it: a second recorder is refused, a file emptied under the recorder gets
// its head again, a failed write never leaves a hole or part of a row, and a
// file that never got its head is not left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "posix/unique_fd.h"
#include "recording/recorder.h"
#include "recording/recording_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/recording_csv.h"
#include "tests/support/recording_dir.h"

namespace volmira {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using OneWriterTest = test::RecordingDirTest;

std::string Refusal(const auto& create) {
  try {
    create();
  } catch (const RecordingError& error) {
    return error.what();
  }
  return "(not refused)";
}

// Whichever way the second recorder comes (asked to overwrite or not), the
// file stays the first one's, rows and all.
TEST_F(OneWriterTest, ASecondRecorderOnTheSameFileIsRefused) {
  const fs::path path = dir_ / "runs.csv";
  auto first = RecordingFile::Create(path, false);
  first->Append("first,1\n");
  for (const bool overwrite : {true, false}) {
    const std::string message =
        Refusal([&] { static_cast<void>(RecordingFile::Create(path, overwrite)); });
    EXPECT_NE(message.find(path.string()), std::string::npos) << message;
    EXPECT_NE(message.find(overwrite ? "another recorder is writing to it" : "exists already"),
              std::string::npos)
        << message;
  }
  first->Append("first,2\n");
  EXPECT_EQ(test::ReadText(path), "first,1\nfirst,2\n");
  first->Close();
  first.reset();
  // Once the first has let go, the file may be replaced.
  RecordingFile::Create(path, true)->Append("second,1\n");
  EXPECT_EQ(test::ReadText(path), "second,1\n");
}

// The lock is the open file's, not the process's: a reader opening and
// closing the file (the chart) does not free it for another recorder.
TEST_F(OneWriterTest, AReaderClosingTheFileKeepsItLocked) {
  const fs::path path = dir_ / "runs.csv";
  auto first = RecordingFile::Create(path, false);
  { std::ifstream(path).get(); }
  const UniqueFd other(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(other);
  EXPECT_EQ(::flock(other.Get(), LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
}

TEST_F(OneWriterTest, AFileEmptiedWhileRecordingGetsItsHeadAgainAndNoHole) {
  const fs::path path = dir_ / "runs.csv";
  auto file = RecordingFile::Create(path, false);
  file->WriteHead("# head\nheader\n");
  file->Append("row,1\nrow,2\n");
  fs::resize_file(path, 0);  // as `: > file` or copytruncate
  file->Append("row,3\n");
  file->Append("row,4\n");
  EXPECT_EQ(test::ReadText(path),
            "# the file was emptied while recording; its earlier rows are gone\n"
            "# head\nheader\nrow,3\nrow,4\n");
}

// The write that fails part way is taken back from the file's end as it is
// now; cutting to the size it once had would grow the emptied file again.
TEST_F(OneWriterTest, AFailedWriteIntoAnEmptiedFileLeavesItEmpty) {
  const fs::path path = dir_ / "runs.csv";
  auto file = RecordingFile::Create(path, false);
  file->Append("a row of thirty-two bytes, full\n");
  fs::resize_file(path, 0);
  {
    const test::FileSizeLimit limit(16);
    EXPECT_THROW(file->Append("a row longer than the sixteen bytes left\n"), RecordingError);
  }
  EXPECT_EQ(fs::file_size(path), 0U);
}

TEST_F(OneWriterTest, AFileWhoseHeadCannotBeWrittenIsRemoved) {
  const fs::path path = dir_ / "runs.csv";
  const RecordingClock clock{steady_clock::now(), sys_days{year{2026} / 12 / 16}};
  std::string message;
  {
    const test::FileSizeLimit limit(20);
    message =
        Refusal([&] { Recorder recorder({.path = path, .interval = "1 s", .board = ""}, clock); });
  }
  EXPECT_NE(message.find("Cannot record to " + path.string()), std::string::npos) << message;
  EXPECT_FALSE(fs::exists(path));
}

// A directory is said to be one, whether named as the file or as the folder
// of daily files (which would otherwise be named after the date alone).
TEST_F(OneWriterTest, ADirectoryIsNoRecordingFile) {
  const RecordingClock clock{steady_clock::now(), sys_days{year{2026} / 12 / 16}};
  for (const bool daily : {false, true}) {
    for (const fs::path& path : {dir_, fs::path(dir_.string() + "/")}) {
      const std::string message = Refusal([&] {
        Recorder recorder({.path = path, .splitDaily = daily, .interval = "1 s", .board = ""},
                          clock);
      });
      EXPECT_NE(message.find("it is a directory"), std::string::npos) << message;
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_));
}

// A named pipe is written as a stream, as standard output may be: it is
// neither refused as existing nor created over.
TEST_F(OneWriterTest, ANamedPipeIsAStream) {
  const fs::path path = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  const UniqueFd reader(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_TRUE(reader);
  auto file = RecordingFile::Create(path, false);
  file->Append("row,1\n");
  std::string got(16, '\0');
  const ssize_t read = ::read(reader.Get(), got.data(), got.size());
  ASSERT_GT(read, 0);
  got.resize(static_cast<std::size_t>(read));
  EXPECT_EQ(got, "row,1\n");
}

}  // namespace
}  // namespace volmira
