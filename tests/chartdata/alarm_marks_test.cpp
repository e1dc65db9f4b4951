/*
 * Checks how a list of timed marks is searched and kept short. Marks go in through Add, and
 * Between gives an iterator pair over those with from <= time < to. Times in the list never go
 * down, as Add moves an early mark up to the last one's time.
 */
#include "chartdata/alarm_marks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace volmira {
namespace {

std::vector<SampleTime> TimesBetween(const AlarmMarks& marks, SampleTime from, SampleTime to) {
  std::vector<SampleTime> times;
  const auto [first, last] = marks.Between(from, to);
  for (auto it = first; it != last; ++it) times.push_back(it->time);
  return times;
}

struct Span {
  SampleTime from;
  SampleTime to;
  std::vector<SampleTime> times;
};

TEST(AlarmMarksTest, BetweenTakesTheStartAndLeavesTheEnd) {
  AlarmMarks marks;
  for (const SampleTime time : {1000, 2000, 2000, 5000}) marks.Add(time, true, "Fan");
  const std::vector<Span> spans = {
      {0, 1000, {}},    {1000, 2000, {1000}}, {1000, 2001, {1000, 2000, 2000}},
      {2001, 5000, {}}, {5000, 5001, {5000}}, {6000, 9000, {}},
      {3000, 1000, {}},  // backwards: nothing
  };
  for (const Span& span : spans) {
    EXPECT_EQ(TimesBetween(marks, span.from, span.to), span.times) << span.from << " " << span.to;
  }
}

// The mark for 1000 comes after 3000 and is stored at 3000.
TEST(AlarmMarksTest, AMarkBeforeTheLastIsAtTheLastsTime) {
  AlarmMarks marks;
  marks.Add(3000, true, "Fan");
  marks.Add(1000, false, "Fan");
  EXPECT_EQ(TimesBetween(marks, 0, 10000), (std::vector<SampleTime>{3000, 3000}));
}

// The first 15,000 of the 25,000 marks are dropped, which leaves 15,000,000 as the oldest time.
// Added still counts the dropped ones.
TEST(AlarmMarksTest, KeepsTheLatestTenThousand) {
  AlarmMarks marks;
  for (SampleTime i = 0; i < 25000; ++i) marks.Add(i * 1000, i % 2 == 0, "Fan");
  EXPECT_EQ(marks.Size(), 10000U);
  EXPECT_EQ(marks.Added(), 25000U);
  EXPECT_TRUE(TimesBetween(marks, 0, 15'000'000).empty());
  EXPECT_EQ(TimesBetween(marks, 15'000'000, 15'001'000), (std::vector<SampleTime>{15'000'000}));
  const auto [first, last] = marks.Between(0, 25'000'000);
  EXPECT_EQ(last - first, 10000);
  EXPECT_EQ((last - 1)->time, 24'999'000);
}

}  // namespace
}  // namespace volmira
