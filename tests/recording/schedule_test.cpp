#include "recording/schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

}  // namespace
}  // namespace volmira
