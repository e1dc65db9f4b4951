/*
 * Checks how a store of timed samples sums them up into the columns of a chart. Runs with voltages
 * and runs without go in through Add in time order, and Columns splits a time range into equal
 * columns and fills the caller's vector. Small stores check the arithmetic and the gap flags by
 * hand. One shared store with a week of runs checks that older data, thinned to one summary a
 * minute, still gives the right counts and gaps.
 */
#include "chartdata/sample_store.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace volmira {
namespace {

using namespace std::chrono_literals;

constexpr SampleTime kSecond = 1000;
constexpr SampleTime kDay = 86'400'000;

// Reads the sample time as milliseconds since the epoch, so both clocks move together.
std::chrono::system_clock::time_point Wall(SampleTime time) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(time));
}

void AddOk(SampleStore& store, SampleTime time, std::uint8_t in1, std::uint8_t in2) {
  store.Add(time, Wall(time), RawInputs{in1, in2});
}

// A run without voltages is what the store takes as a gap.
void AddGap(SampleStore& store, SampleTime time) {
  store.Add(time, Wall(time), std::nullopt);
}

std::uint64_t TotalCount(const std::vector<ColumnSummary>& columns) {
  std::uint64_t count = 0;
  for (const ColumnSummary& column : columns) count += column.count;
  return count;
}

// Column 0 covers 0 s up to 3 s and gets 10, 200 and 50, with the sum 260. Column 1 gets 7, 7 and
// 255. The bytes are compared as ints so that a failure prints numbers, not characters.
TEST(SampleStoreTest, ColumnsHoldMinMaxFirstAndLastOfTheirSamples) {
  SampleStore store;
  const std::vector<std::uint8_t> values{10, 200, 50, 7, 7, 255};
  for (std::size_t i = 0; i < values.size(); ++i) {
    AddOk(store, static_cast<SampleTime>(i) * kSecond, values[i], 100);
  }
  std::vector<ColumnSummary> columns;
  store.Columns(0, 6 * kSecond, 2, columns);  // three samples a column
  ASSERT_EQ(columns.size(), 2u);
  const ColumnSummary::Input& a = columns[0].inputs[0];
  EXPECT_EQ(std::vector<int>({a.min, a.max, a.first, a.last}), std::vector<int>({10, 200, 10, 50}));
  EXPECT_EQ(a.sum, 260u);
  const ColumnSummary::Input& b = columns[1].inputs[0];
  EXPECT_EQ(std::vector<int>({b.min, b.max, b.first, b.last}), std::vector<int>({7, 255, 7, 255}));
  EXPECT_EQ(columns[1].inputs[1].min, 100);
  EXPECT_EQ(columns[0].count, 3u);
}

TEST(SampleStoreTest, GapsMarkTheirColumnsAndTheEdgesAroundThem) {
  SampleStore store;
  for (SampleTime s = 0; s < 10; ++s) {
    if (s >= 4 && s < 6) {
      AddGap(store, s * kSecond);
    } else {
      AddOk(store, s * kSecond, 51, 204);
    }
  }
  std::vector<ColumnSummary> columns;
  // One column a second, so column n holds just the run of second n, and 4 and 5 are the gaps.
  store.Columns(0, 10 * kSecond, 10, columns);
  EXPECT_FALSE(columns[3].gapAfter);
  EXPECT_TRUE(columns[4].IsGap());
  EXPECT_TRUE(columns[5].IsGap());
  EXPECT_TRUE(columns[6].HasData());
  EXPECT_FALSE(columns[6].gapBefore);  // the gap lies in the columns before

  // Two samples a column: the gap falls inside columns with data.
  store.Columns(0, 10 * kSecond, 5, columns);
  // Column 2 covers seconds 4 and 5, both gaps, while its neighbours hold only runs with voltages.
  EXPECT_TRUE(columns[1].HasData());
  EXPECT_TRUE(columns[2].IsGap());
  EXPECT_TRUE(columns[3].HasData());
}

// Nothing at all is added between 9 s and 30 s. The break is flagged on the column after it, 30,
// and not on column 9.
TEST(SampleStoreTest, AStretchWithoutRunsIsAGap) {
  SampleStore store;
  for (SampleTime s = 0; s < 10; ++s) AddOk(store, s * kSecond, 51, 51);
  for (SampleTime s = 30; s < 40; ++s) AddOk(store, s * kSecond, 51, 51);
  std::vector<ColumnSummary> columns;
  store.Columns(0, 40 * kSecond, 40, columns);
  EXPECT_FALSE(columns[9].gapAfter);
  EXPECT_TRUE(columns[30].gapBefore);
  EXPECT_FALSE(columns[31].gapBefore);
}

// The late run makes one step of 14 s and then one of 6 s among steps of 10 s, which is not enough
// to count as a break.
TEST(SampleStoreTest, RunsAtTheirUsualSpacingAreNoGap) {
  SampleStore store;
  // A 10 s interval, one run late by a few seconds.
  for (SampleTime s : {0, 10, 20, 30, 44, 50, 60}) AddOk(store, s * kSecond, 51, 51);
  std::vector<ColumnSummary> columns;
  store.Columns(0, 70 * kSecond, 70, columns);
  for (const ColumnSummary& column : columns) EXPECT_FALSE(column.gapBefore || column.gapAfter);
}

// A week of 1 Hz runs: the older days survive as one-minute summaries, and a
// query over any span counts every run exactly once.
class SampleStoreWeekTest : public ::testing::Test {
 protected:
  // The second input is 255 minus the first, so odd minutes hold 200 and 55, even ones 10 and 245.
  // The gap is minute 3600, seconds 216,000 to 216,059. The tests share this store, so none may
  // add to it or clear it.
  static void SetUpTestSuite() {
    store_ = std::make_unique<SampleStore>();
    for (SampleTime s = 0; s < SampleTime{7} * 86'400; ++s) {
      // Odd minutes high, even ones low; a minute-long gap at 12:00 on day 2.
      const SampleTime minute = s / 60;
      if (minute == 2 * 1440 + 720) {
        AddGap(*store_, s * kSecond);
      } else {
        const std::uint8_t value = minute % 2 == 1 ? 200 : 10;
        AddOk(*store_, s * kSecond, value, static_cast<std::uint8_t>(255 - value));
      }
    }
  }
  static void TearDownTestSuite() { store_.reset(); }
  // Built once for the suite: a week of runs takes a moment to add.
  static std::unique_ptr<SampleStore> store_;
};

std::unique_ptr<SampleStore> SampleStoreWeekTest::store_;

// Minute 0 sits whole in column 30 with its 60 runs, and minute 1 in column 90. The columns
// between them stay empty, yet the total is still 3,600.
TEST_F(SampleStoreWeekTest, OldDaysKeepOneMinMaxPairPerMinute) {
  std::vector<ColumnSummary> columns;
  // The first hour, at one column per second: only minute buckets are left,
  // each in the column of its middle.
  store_->Columns(0, 3'600 * kSecond, 3'600, columns);
  EXPECT_EQ(TotalCount(columns), 3'600u);
  EXPECT_EQ(columns[30].count, 60u);
  EXPECT_EQ(columns[30].inputs[0].max, 10);
  EXPECT_EQ(columns[90].inputs[0].min, 200);
  EXPECT_EQ(columns[90].inputs[1].max, 55);
  EXPECT_FALSE(columns[31].HasData());
}

// Day 6 starts on an even minute, so second 59 still reads 10 and second 60 is the first to read
// 200.
TEST_F(SampleStoreWeekTest, TheLastDayKeepsEveryRun) {
  std::vector<ColumnSummary> columns;
  const SampleTime from = 6 * kDay;
  store_->Columns(from, from + 120 * kSecond, 120, columns);
  for (const ColumnSummary& column : columns) EXPECT_EQ(column.count, 1u);
  EXPECT_EQ(columns[59].inputs[0].max, 10);
  EXPECT_EQ(columns[60].inputs[0].max, 200);
}

TEST_F(SampleStoreWeekTest, EverySpanCountsEachRunOnce) {
  std::vector<ColumnSummary> columns;
  const SampleTime end = 7 * kDay;
  // 604,800 seconds less 60 gives 604,740.
  const std::uint64_t runs = 7 * 86'400 - 60;  // the gap's minute has no voltages
  for (const int width : {800, 333, 50}) {
    store_->Columns(0, end, width, columns);
    EXPECT_EQ(TotalCount(columns), runs) << width << " columns";
  }
  // Across the edge of the full-resolution day.
  store_->Columns(end - 2 * kDay, end, 800, columns);
  EXPECT_EQ(TotalCount(columns), 2u * 86'400);
  // Ten minutes on each side of the edge: a run lost or counted twice where summaries meet single
  // runs would change the 1,200.
  store_->Columns(end - kDay - 600 * kSecond, end - kDay + 600 * kSecond, 1'200, columns);
  EXPECT_EQ(TotalCount(columns), 1'200u);
}

TEST_F(SampleStoreWeekTest, TheGapOfDayTwoSurvivesInTheSummaries) {
  std::vector<ColumnSummary> columns;
  // The range starts five minutes before the gap in columns of one minute, so the gap fills column
  // 5 exactly.
  const SampleTime noon = 2 * kDay + SampleTime{720} * 60 * kSecond;
  store_->Columns(noon - SampleTime{5} * 60 * kSecond, noon + SampleTime{6} * 60 * kSecond, 11,
                  columns);
  ASSERT_EQ(columns.size(), 11U);
  EXPECT_TRUE(columns[4].HasData());
  EXPECT_TRUE(columns[5].IsGap());
  EXPECT_TRUE(columns[6].HasData());
}

// Thinning keeps the start of the range: the oldest time is still 0. The newest is the last run,
// one second short of seven days.
TEST_F(SampleStoreWeekTest, StaysSmall) {
  EXPECT_LE(store_->MemoryBytes(), 32u * 1024 * 1024);
  EXPECT_EQ(store_->Oldest(), 0);
  EXPECT_EQ(store_->Newest(), (7 * 86'400 - 1) * kSecond);
}

// The time asked for lies 60 s past the only sample, so the wall time is carried on by the same 60
// s.
TEST(SampleStoreTest, WallTimeFollowsTheNewestSample) {
  SampleStore store;
  const auto wall = std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + 4h;
  store.Add(5'000, wall, RawInputs{1, 2});
  EXPECT_EQ(store.WallAt(65'000), wall + 60s);
}

}  // namespace
}  // namespace volmira
