// Time that stays true while recording: rows take their time of day from the
// wall clock when they are made, so a clock set mid-recording shows from the
// next row on (and picks the daily file); the schedule counts a suspend, and
// the slots slept through become late rows; midnight never waits for the old
// day's file.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <future>
#include <span>
#include <string>
#include <vector>

#include "cli/record_loop.h"
#include "tests/cli/answered_run.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::ReadCsv;

using namespace std::chrono_literals;
using std::chrono::sys_days;
using std::chrono::year;
using test::Answered;

class RecordTimeTest : public ::testing::Test {
 protected:
  RecordSettings Settings(std::chrono::nanoseconds interval, std::int64_t slotCount,
                          bool splitDaily = false) const {
    RecordSettings settings;
    settings.recorder.path = Path("run.csv");
    settings.recorder.splitDaily = splitDaily;
    settings.recorder.interval = "test";
    settings.recorder.board = "test";
    settings.interval = interval;
    settings.limit.count = slotCount;
    return settings;
  }
  std::string Path(const char* name) const {
    return dir_.filePath(QString::fromUtf8(name)).toStdString();
  }
  RecordProgress Record(const RecordSettings& settings, const FinishFailed& finishFailed = {}) {
    return RecordOnSchedule(
        settings, clock_, [](Schedule::Clock::time_point) { return Answered(); }, {}, finishFailed);
  }

  QTemporaryDir dir_;
  test::FakeRecordClock clock_;
};

struct StepCase {
  const char* name;
  sys_days startDay;
  std::chrono::hours startHour;
  std::chrono::hours step;  // the clock is set by this much after row 2
  // Each row: the daily file it is in, its time_utc, its elapsed_s.
  std::vector<std::array<std::string, 3>> rows;
};

class ClockStepTest : public RecordTimeTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(ClockStepTest, ShowsFromTheNextRowAndPicksTheDailyFile) {
  const StepCase& c = GetParam();
  clock_.StartAt(c.startDay + c.startHour);
  clock_.whileAsleep = [&](std::int64_t sleep) {
    if (sleep == 3) clock_.wallStep += c.step;
  };
  Record(Settings(1min, 5, true));

  std::vector<std::array<std::string, 3>> seen;
  for (const char* file : {"run-2026-12-16.csv", "run-2026-12-17.csv"}) {
    for (const auto& row : ReadCsv(Path(file)).rows) seen.push_back({file, row[0], row[1]});
  }
  EXPECT_EQ(seen, c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ClockStepTest,
    ::testing::Values(
        // Ten hours on, across midnight: the rows from then on go to the new day.
        StepCase{"TenHoursOn",
                 sys_days(year(2026) / 12 / 16),
                 20h,
                 10h,
                 {{"run-2026-12-16.csv", "2026-12-16T20:00:00.000Z", "0.000"},
                  {"run-2026-12-16.csv", "2026-12-16T20:01:00.000Z", "60.000"},
                  {"run-2026-12-17.csv", "2026-12-17T06:02:00.000Z", "120.000"},
                  {"run-2026-12-17.csv", "2026-12-17T06:03:00.000Z", "180.000"},
                  {"run-2026-12-17.csv", "2026-12-17T06:04:00.000Z", "240.000"}}},
        // An hour back, to the day before: the rows stay in the open file,
        // and only time_utc goes back.
        StepCase{"AnHourBack",
                 sys_days(year(2026) / 12 / 17),
                 0h,
                 -1h,
                 {{"run-2026-12-17.csv", "2026-12-17T00:00:00.000Z", "0.000"},
                  {"run-2026-12-17.csv", "2026-12-17T00:01:00.000Z", "60.000"},
                  {"run-2026-12-17.csv", "2026-12-16T23:02:00.000Z", "120.000"},
                  {"run-2026-12-17.csv", "2026-12-16T23:03:00.000Z", "180.000"},
                  {"run-2026-12-17.csv", "2026-12-16T23:04:00.000Z", "240.000"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Suspended from just after run 5 until just after slot 5 + 3600 was due:
// the machine's clocks both went on, the process did not.
TEST_F(RecordTimeTest, ASuspendGivesOneLateRowPerSlotSleptThrough) {
  clock_.StartAt(sys_days(year(2026) / 12 / 16) + 9h);
  const auto start = clock_.now;
  clock_.whileAsleep = [&](std::int64_t sleep) {
    if (sleep == 7) clock_.now = start + (5 + 3600) * 1s + 1ms;
  };
  std::vector<std::size_t> writes;  // rows the file took at a time
  const RecordProgress progress = RecordOnSchedule(
      Settings(1s, 3610), clock_, [](Schedule::Clock::time_point) { return Answered(); }, {}, {},
      {}, [&writes](std::span<const CsvRow> written) { writes.push_back(written.size()); });

  const auto rows = ReadCsv(Path("run.csv")).rows;
  ASSERT_EQ(rows.size(), 3610U);
  EXPECT_EQ(progress.rows, 3610);
  // The slots slept through reach the file in one write, not one each: six
  // runs, the late rows, four runs.
  EXPECT_EQ(writes, (std::vector<std::size_t>{1, 1, 1, 1, 1, 1, 3600, 1, 1, 1, 1}));
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const bool slept = k >= 6 && k <= 3605;
    ASSERT_EQ(rows[k][2], slept ? "late" : "ok") << k;
    ASSERT_EQ(rows[k][1], std::to_string(k) + ".000") << k;
  }
  // Each late row stands when its slot was due.
  EXPECT_EQ(rows[6][0], "2026-12-16T09:00:06.000Z");
  EXPECT_EQ(rows[3605][0], "2026-12-16T10:00:05.000Z");
  EXPECT_EQ(rows[3606][0], "2026-12-16T10:00:06.000Z");
}

// The old day's file is still being finished (a slow final sync) when the
// new day's rows come: they are written meanwhile, none of them late.
TEST_F(RecordTimeTest, MidnightDoesNotWaitForTheOldDaysFile) {
  clock_.StartAt(sys_days(year(2026) / 12 / 16) + 23h + 59min + 57s);
  std::promise<void> newDayWritten;
  std::shared_future<void> gate = newDayWritten.get_future().share();
  bool newDaysRowsCame = false;
  RecordSettings settings = Settings(1s, 8, true);
  settings.recorder.finish = [gate](std::unique_ptr<RecordingFile> file) {
    // Bounded only so that a loop that waits for this fails instead of hanging.
    const bool released = gate.wait_for(60s) == std::future_status::ready;
    file->Close();
    return released ? std::string() : std::string("never released");
  };
  std::vector<std::string> failures;
  const RecordProgress progress = RecordOnSchedule(
      settings, clock_, [](Schedule::Clock::time_point) { return Answered(); },
      [&](const RecordProgress& seen) {
        if (seen.rows == 6) {
          newDaysRowsCame = true;
          newDayWritten.set_value();
        }
      },
      [&](const std::string& failure) { failures.push_back(failure); });

  // Had the loop waited for the old file, the new day's rows would have come
  // only after the finisher gave up.
  EXPECT_TRUE(newDaysRowsCame);
  EXPECT_TRUE(failures.empty());
  EXPECT_EQ(progress.unsavedFiles, 0);
  EXPECT_EQ(ReadCsv(Path("run-2026-12-16.csv")).rows.size(), 3U);
  const auto newDay = ReadCsv(Path("run-2026-12-17.csv")).rows;
  ASSERT_EQ(newDay.size(), 5U);
  for (const auto& row : newDay) EXPECT_EQ(row[2], "ok");
}

TEST_F(RecordTimeTest, AnOldDaysFileThatCannotBeSavedIsSaidAndCounted) {
  clock_.StartAt(sys_days(year(2026) / 12 / 16) + 23h + 59min + 58s);
  RecordSettings settings = Settings(1s, 4, true);
  settings.recorder.finish = [](std::unique_ptr<RecordingFile> file) {
    file->Close();
    return std::string("Recording to " + file->Name() +
                       " could not be saved to disk: Input/output error");
  };
  std::vector<std::string> failures;
  const RecordProgress progress =
      Record(settings, [&](const std::string& failure) { failures.push_back(failure); });
  ASSERT_EQ(failures.size(), 1U);
  EXPECT_EQ(failures[0], "Recording to " + Path("run-2026-12-16.csv") +
                             " could not be saved to disk: Input/output error");
  EXPECT_EQ(progress.unsavedFiles, 1);
  // Recording went on.
  EXPECT_EQ(ReadCsv(Path("run-2026-12-17.csv")).rows.size(), 2U);
}

}  // namespace
}  // namespace volmira::cli
