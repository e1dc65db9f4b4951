#include "chartdata/column_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chartdata/sample_store.h"

namespace volmira {
namespace {

constexpr SampleTime kSecond = 1000;
constexpr int kColumns = 10;

void AddOk(SampleStore& store, SampleTime time, std::uint8_t value) {
  store.Add(time, std::chrono::system_clock::time_point(std::chrono::milliseconds(time)),
            RawInputs{value, static_cast<std::uint8_t>(255 - value)});
}

// A run a second from `from` up to `to`, excluded, each its own value.
void AddRuns(SampleStore& store, SampleTime from, SampleTime to) {
  for (SampleTime t = from; t < to; t += kSecond) {
    AddOk(store, t, static_cast<std::uint8_t>(t / kSecond * 7));
  }
}

// What a full read gives, field by field, for the failure message.
std::string Differences(const std::vector<ColumnSummary>& cached,
                        const std::vector<ColumnSummary>& read) {
  if (cached.size() != read.size()) return "sizes differ";
  std::string differences;
  for (std::size_t c = 0; c < read.size(); ++c) {
    bool same = cached[c].count == read[c].count && cached[c].gapBefore == read[c].gapBefore &&
                cached[c].gapAfter == read[c].gapAfter;
    for (std::size_t i = 0; i < read[c].inputs.size(); ++i) {
      const auto& a = cached[c].inputs[i];
      const auto& b = read[c].inputs[i];
      same = same && a.min == b.min && a.max == b.max && a.first == b.first && a.last == b.last &&
             a.sum == b.sum;
    }
    if (!same) differences += " column " + std::to_string(c);
  }
  return differences;
}

struct Step {
  const char* name;
  // Between the first refresh, over [0, 10 s) in 1 s columns, and the second.
  std::function<void(SampleStore&)> change;
  SampleTime t0;
  SampleTime width;
  int firstChanged;  // what the second refresh returns
};

class ColumnCacheTest : public ::testing::TestWithParam<Step> {};

// Whatever came between two refreshes, the columns are those a full read
// gives, and the refresh names the first column that may have changed.
TEST_P(ColumnCacheTest, KeepsWhatAFullReadGives) {
  const Step& step = GetParam();
  SampleStore store;
  AddRuns(store, 0, 5 * kSecond);
  ColumnCache cache;
  EXPECT_EQ(cache.Refresh(store, 0, kSecond, kColumns), 0);
  step.change(store);
  EXPECT_EQ(cache.Refresh(store, step.t0, step.width, kColumns), step.firstChanged);
  std::vector<ColumnSummary> read;
  store.Columns(step.t0, step.t0 + step.width * kColumns, kColumns, read);
  EXPECT_EQ(Differences(cache.Columns(), read), "");
}

INSTANTIATE_TEST_SUITE_P(
    Steps, ColumnCacheTest,
    ::testing::Values(
        Step{"Nothing", [](SampleStore&) {}, 0, kSecond, kColumns},
        Step{"OneRun", [](SampleStore& s) { AddRuns(s, 5 * kSecond, 6 * kSecond); }, 0, kSecond, 4},
        Step{"ThreeRuns", [](SampleStore& s) { AddRuns(s, 5 * kSecond, 8 * kSecond); }, 0, kSecond,
             4},
        Step{"AGap", [](SampleStore& s) { s.Add(5 * kSecond, {}, std::nullopt); }, 0, kSecond, 4},
        Step{"MovedByTwoColumns", [](SampleStore& s) { AddRuns(s, 5 * kSecond, 7 * kSecond); },
             2 * kSecond, kSecond, 0},
        Step{"MovedByPartOfAColumn", [](SampleStore&) {}, kSecond / 2, kSecond, 0},
        Step{"MovedPastTheWholeGrid", [](SampleStore&) {}, 20 * kSecond, kSecond, 0},
        Step{"WiderColumns", [](SampleStore&) {}, 0, 2 * kSecond, 0},
        Step{"ClearedAndRefilled",
             [](SampleStore& s) {
               s.Clear();
               AddRuns(s, 0, 5 * kSecond);
             },
             0, kSecond, 0}),
    [](const ::testing::TestParamInfo<Step>& info) { return info.param.name; });

// Another store, even one with the same samples, is read afresh.
TEST(ColumnCacheOtherStoreTest, IsReadAfresh) {
  SampleStore first;
  SampleStore second;
  AddRuns(first, 0, 5 * kSecond);
  AddRuns(second, 0, 3 * kSecond);
  ColumnCache cache;
  cache.Refresh(first, 0, kSecond, kColumns);
  EXPECT_EQ(cache.Refresh(second, 0, kSecond, kColumns), 0);
  std::vector<ColumnSummary> read;
  second.Columns(0, kColumns * kSecond, kColumns, read);
  EXPECT_EQ(Differences(cache.Columns(), read), "");
}

}  // namespace
}  // namespace volmira
