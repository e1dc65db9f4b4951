// A full disk at start is waited out rather than exited on: the file cannot
// get its head, so the start is tried again after 10 s, doubling up to an
// hour, each wait said; the schedule begins only once the file has its head,
// and a stop meanwhile ends the program with the reason.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/record_loop.h"
#include "tests/cli/answered_run.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::ReadCsv;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::seconds;

// The file is a link to /dev/full, whose every write fails with ENOSPC, until
// the test points it at a real file: a disk that fills up and then has room.
class RecordStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists("/dev/full"));
    fs::create_symlink("/dev/full", link_);
  }
  void MakeRoom() {
    fs::remove(link_);
    fs::create_symlink(real_, link_);
  }
  RecordProgress Record() {
    RecordSettings settings;
    settings.recorder.path = link_;
    settings.recorder.overwrite = true;
    settings.recorder.interval = "1 s";
    settings.recorder.board = "test";
    settings.interval = 1s;
    settings.limit.count = 2;
    return RecordOnSchedule(
        settings, clock_, [](Schedule::Clock::time_point) { return test::Answered(); }, {}, {},
        [this](const std::string& why, seconds wait) {
          said_.push_back(why);
          waits_.push_back(wait);
        });
  }

  QTemporaryDir dir_;
  std::string link_ = dir_.filePath(QStringLiteral("run.csv")).toStdString();
  std::string real_ = dir_.filePath(QStringLiteral("real.csv")).toStdString();
  test::FakeRecordClock clock_;
  std::vector<std::string> said_;
  std::vector<seconds> waits_;
};

TEST_F(RecordStartTest, AFullDiskIsWaitedOutDoublingUpToAnHour) {
  clock_.whileAsleep = [this](std::int64_t sleep) {
    if (sleep == 12) MakeRoom();
  };
  const RecordProgress progress = Record();

  EXPECT_EQ(waits_, (std::vector<seconds>{10s, 20s, 40s, 80s, 160s, 320s, 640s, 1280s, 2560s, 3600s,
                                          3600s, 3600s}));
  ASSERT_FALSE(said_.empty());
  EXPECT_EQ(said_[0], "Cannot record to " + link_ + ": No space left on device");
  EXPECT_EQ(progress.rows, 2);
  // Slot 0 is when the file got its head: 15910 s after the first attempt at
  // 09:00:00.
  const auto rows = ReadCsv(real_).rows;
  ASSERT_EQ(rows.size(), 2U);
  EXPECT_EQ(rows[0][0], "2026-12-16T13:25:10.000Z");
  EXPECT_EQ(rows[0][1], "0.000");
  EXPECT_EQ(rows[1][1], "1.000");
}

TEST_F(RecordStartTest, AStopWhileWaitingEndsWithTheReason) {
  clock_.whileAsleep = [this](std::int64_t sleep) {
    if (sleep == 2) clock_.stop = true;
  };
  try {
    Record();
    FAIL() << "recorded without room";
  } catch (const RecordingError& error) {
    EXPECT_EQ(error.SystemError(), ENOSPC);
  }
  EXPECT_EQ(waits_.size(), 3U);
  EXPECT_FALSE(fs::exists(real_));
}

}  // namespace
}  // namespace volmira::cli
