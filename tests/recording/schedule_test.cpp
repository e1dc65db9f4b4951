#include "recording/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "recording/missed_ticks.h"

namespace volmira {
namespace {

using std::chrono::milliseconds;
using Clock = Schedule::Clock;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours{5};

struct NextCase {
  const char* name;
  std::int64_t done;
  milliseconds endedAfterStart;  // when the run of `done` ended
  std::int64_t next;
};

class ScheduleNextTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(ScheduleNextTest, SkipsTheSlotsAnOverrunMissed) {
  const Schedule schedule(kStart, milliseconds{10});
  EXPECT_EQ(schedule.NextSlot(GetParam().done, kStart + GetParam().endedAfterStart),
            GetParam().next);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ScheduleNextTest,
    ::testing::Values(NextCase{"InTime", 0, milliseconds{3}, 1},
                      NextCase{"EndsRightAtTheNextSlot", 0, milliseconds{10}, 1},
                      NextCase{"JustPastTheNextSlot", 0, milliseconds{11}, 2},
                      NextCase{"EndsRightAtALaterSlot", 4, milliseconds{80}, 8},
                      NextCase{"FarBehind", 4, milliseconds{1005}, 101},
                      NextCase{"EarlyClock", 7, milliseconds{0}, 8}),
    [](const auto& info) { return std::string(info.param.name); });

// A run loop as the recorders drive it, on a made-up clock: every slot gets
// one row, run or late, and slot k stays at exactly k intervals.
TEST(ScheduleTest, TenThousandSlotsNeitherDriftNorLoseOne) {
  const milliseconds interval{10};
  const Schedule schedule(kStart, interval);
  std::vector<char> rows;  // 'r' run, 'l' late, per slot
  std::int64_t slot = 0;
  Clock::time_point now = kStart;
  while (slot < 10'000) {
    if (now < schedule.SlotTime(slot)) now = schedule.SlotTime(slot);
    ASSERT_EQ(schedule.SlotTime(slot) - kStart, slot * interval);
    rows.push_back('r');
    // Runs take 3 ms; the run of slot 500 takes 45 ms and that of 700 ends
    // right when slot 702 is due.
    now += slot == 500 ? milliseconds{45} : slot == 700 ? milliseconds{20} : milliseconds{3};
    const std::int64_t next = schedule.NextSlot(slot, now);
    for (std::int64_t late = slot + 1; late < next; ++late) rows.push_back('l');
    slot = next;
  }
  ASSERT_EQ(rows.size(), 10'000U);
  std::vector<std::size_t> late;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k] == 'l') late.push_back(k);
  }
  EXPECT_EQ(late, (std::vector<std::size_t>{501, 502, 503, 504, 701}));
}

// A repeating timer's tick that comes n whole intervals after the previous
// one missed n - 1 ticks, each at its due time.
TEST(MissedTickRowsTest, OneLateRowPerWholeIntervalMissed) {
  using std::chrono::seconds;
  const BootClock::time_point start{std::chrono::hours(5)};
  const auto wallNow = std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + seconds(100);
  struct Case {
    milliseconds last;                                       // the previous tick, since the start
    milliseconds now;                                        // this tick
    std::vector<std::pair<std::string, std::int64_t>> rows;  // time_utc, elapsed in s
  };
  for (const Case& c : {
           Case{seconds(10), seconds(11), {}},
           Case{seconds(10), seconds(11) + milliseconds(999), {}},
           Case{seconds(10), seconds(12), {{"2026-12-16T00:01:39.000Z", 11}}},
           Case{seconds(10),
                seconds(13) + milliseconds(500),
                {{"2026-12-16T00:01:37.500Z", 11}, {"2026-12-16T00:01:38.500Z", 12}}},
           Case{seconds(10), seconds(10), {}},
       }) {
    const auto rows = MissedTickRows(start + c.last, start + c.now, seconds(1), start, wallNow);
    ASSERT_EQ(rows.size(), c.rows.size()) << c.now.count();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].status, "late");
      EXPECT_EQ(FormatUtc(rows[i].time), c.rows[i].first);
      EXPECT_EQ(rows[i].elapsed, seconds(c.rows[i].second));
    }
  }
}

}  // namespace
}  // namespace volmira
