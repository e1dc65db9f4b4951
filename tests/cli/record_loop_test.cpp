// The record loop on a clock that never waits: runs that overrun turn the
// slots they missed into late rows, row k always says k intervals, every slot
// gets exactly one row — also over a hundred thousand slots of boards
// plugged, pulled, stalled and hung, and outputs gone bad.

#include "cli/record_loop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/cli/answered_run.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/fake_panel.h"
#include "tests/support/recording_csv.h"
#include "tests/support/soak_length.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;
using volmira::test::ReadText;

using namespace std::chrono_literals;
using test::Answered;
using volmira::sim::SimulatedBackend;
using volmira::sim::SimulatedBoard;
using volmira::sim::SimulatedBus;

RecordLimit Count(std::int64_t slotCount) {
  RecordLimit limit;
  limit.count = slotCount;
  return limit;
}

RecordLimit Lasting(std::chrono::nanoseconds duration) {
  RecordLimit limit;
  limit.duration = duration;
  return limit;
}

// "12.345" for 12345 ms, as the file writes elapsed_s.
std::string Seconds(std::int64_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(milliseconds / 1000),
                static_cast<long long>(milliseconds % 1000));
  return text;
}

class RecordLoopTest : public ::testing::Test {
 protected:
  RecordSettings Settings(std::chrono::nanoseconds interval, RecordLimit limit) const {
    RecordSettings settings;
    settings.recorder.path = path_;
    settings.recorder.interval = "test";
    settings.recorder.board = "test";
    settings.interval = interval;
    settings.limit = limit;
    return settings;
  }

  std::vector<std::string> Statuses() const {
    std::vector<std::string> statuses;
    for (const auto& row : ReadCsv(path_).rows) statuses.push_back(row[2]);
    return statuses;
  }

  QTemporaryDir dir_;
  std::string path_ = dir_.filePath(QStringLiteral("run.csv")).toStdString();
  test::FakeRecordClock clock_;
};

struct OverrunCase {
  std::string name;
  std::chrono::nanoseconds runOfSlot2;  // how long the run of slot 2 takes
  RecordLimit limit;
  std::vector<std::string> statuses;
};

class OverrunTest : public RecordLoopTest, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(OverrunTest, MissedSlotsBecomeLateRows) {
  const OverrunCase& c = GetParam();
  std::int64_t slot = 0;
  const RecordProgress progress =
      RecordOnSchedule(Settings(10ms, c.limit), clock_, [&](Schedule::Clock::time_point) {
        if (slot++ == 2) clock_.now += c.runOfSlot2;
        return Answered();
      });
  EXPECT_EQ(Statuses(), c.statuses);
  EXPECT_EQ(progress.rows, static_cast<std::int64_t>(c.statuses.size()));
  const auto rows = ReadCsv(path_).rows;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(rows[k][1], Seconds(static_cast<std::int64_t>(k) * 10)) << k;
  }
}

const std::vector<std::string> kSixOk{"ok", "ok", "ok", "ok", "ok", "ok"};

INSTANTIATE_TEST_SUITE_P(
    Overruns, OverrunTest,
    ::testing::Values(
        OverrunCase{"WithinItsSlot", 9ms, Count(6), kSixOk},
        // Ends exactly when the next slot is due: that one is not missed.
        OverrunCase{"EndsOnTheNextSlot", 10ms, Count(6), kSixOk},
        OverrunCase{
            "OneNanosecondPast", 10ms + 1ns, Count(6), {"ok", "ok", "ok", "late", "ok", "ok"}},
        OverrunCase{"TwoAndAHalfSlots", 25ms, Count(6), {"ok", "ok", "ok", "late", "late", "ok"}},
        // Late rows stop at the last slot, by count and by duration alike.
        OverrunCase{"PastTheCount", 200ms, Count(6), {"ok", "ok", "ok", "late", "late", "late"}},
        OverrunCase{
            "PastTheDuration", 200ms, Lasting(55ms), {"ok", "ok", "ok", "late", "late", "late"}}),
    [](const auto& info) { return info.param.name; });

struct DriftCase {
  std::chrono::milliseconds interval;
};

class DriftTest : public RecordLoopTest, public ::testing::WithParamInterface<DriftCase> {};

TEST_P(DriftTest, RowKIsKIntervalsAfterTheStartOverTenThousandSlots) {
  const std::chrono::milliseconds interval = GetParam().interval;
  constexpr std::int64_t kSlots = 10'000;
  // Runs take anything from nothing to just under an interval.
  std::mt19937 random(7);
  std::uniform_int_distribution<std::int64_t> busy(0, interval.count() * 1000 - 1);
  RecordOnSchedule(Settings(interval, Count(kSlots)), clock_, [&](Schedule::Clock::time_point) {
    clock_.now += std::chrono::microseconds(busy(random));
    return Answered();
  });
  const auto rows = ReadCsv(path_).rows;
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kSlots));
  for (std::int64_t k = 0; k < kSlots; ++k) {
    ASSERT_EQ(rows[k][1], Seconds(k * interval.count())) << k;
    ASSERT_EQ(rows[k][2], "ok") << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Intervals, DriftTest,
                         ::testing::Values(DriftCase{5ms}, DriftCase{10ms}, DriftCase{2500ms}));

TEST_F(RecordLoopTest, RunIsHandedItsSlotTime) {
  std::vector<Schedule::Clock::duration> handed;
  const auto start = clock_.now;
  RecordOnSchedule(Settings(10ms, Count(3)), clock_, [&](Schedule::Clock::time_point slot) {
    handed.push_back(slot - start);
    return Answered();
  });
  EXPECT_EQ(handed, (std::vector<Schedule::Clock::duration>{0ms, 10ms, 20ms}));
}

TEST_F(RecordLoopTest, StopBeforeTheFirstSlotLeavesOnlyTheHead) {
  clock_.stop = true;
  int runs = 0;
  const RecordProgress progress =
      RecordOnSchedule(Settings(10ms, {}), clock_, [&](Schedule::Clock::time_point) {
        ++runs;
        return Answered();
      });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(progress.rows, 0);
  const CsvFile file = ReadCsv(path_);
  EXPECT_EQ(file.header,
            "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note");
  EXPECT_TRUE(file.rows.empty());
}

TEST_F(RecordLoopTest, StopDuringAnOverrunWritesNoLateRows) {
  int runs = 0;
  RecordOnSchedule(Settings(10ms, {}), clock_, [&](Schedule::Clock::time_point) {
    if (++runs == 3) {
      clock_.now += 100ms;
      clock_.stop = true;
    }
    return Answered();
  });
  EXPECT_EQ(Statuses(), (std::vector<std::string>{"ok", "ok", "ok"}));
}

// A hundred thousand slots on the simulated stack (fewer under a sanitizer),
// every fault mixed in at random: each slot one row, each row nine fields,
// the file whole.
TEST_F(RecordLoopTest, SoakOfAHundredThousandSlots) {
  const std::int64_t kSlots = volmira::test::SoakLength(100'000);
  constexpr auto kInterval = 10ms;
  auto bus = std::make_shared<SimulatedBus>();
  std::shared_ptr<SimulatedBoard> board = bus->Plug();
  // Short, so that the few hung writes cost little real time.
  HidDeviceController controller(std::make_unique<SimulatedBackend>(bus), 20ms);
  volmira::test::FakePanel panel;
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> dice(0, 9999);
  std::uniform_int_distribution<std::int64_t> busy(0, 9'999);
  int hungFor = 0;

  const SlotRun run = [&](Schedule::Clock::time_point) {
    const int roll = dice(random);
    bool changed = false;
    if (board && roll < 20) {
      bus->Unplug(board);
      board.reset();
      changed = true;
    } else if (!board && roll < 400) {
      board = bus->Plug();
      board->inputReport = volmira::sim::Bytes({0, roll & 0xFF, 7});
      changed = true;
    } else if (board && roll < 120) {
      board->readStalls = !board->readStalls;
      board->stallWithoutWaiting = true;
    } else if (board && roll < 125 && hungFor == 0) {
      board->hangingWrite = 2;
      hungFor = 50;
    } else if (roll < 200) {
      panel.outputs[roll % 4] = (roll & 1) != 0 ? "x" : "1,5";
    } else if (roll < 300) {
      panel.outputs = {"0", "1", "1", "1"};
    }
    // A hung board lets its call go after a while, as the kernel's USB
    // timeout would.
    if (board && hungFor > 0 && --hungFor == 0) {
      board->hangingWrite = 0;
      board->Release();
    }
    if (changed) controller.Refresh();
    // Now and then a run takes several slots, as a stuck board's would.
    clock_.now +=
        roll >= 9990 ? std::chrono::microseconds(45'000) : std::chrono::microseconds(busy(random));
    panel.shown.clear();
    panel.events.clear();
    return RunExchangeCycle(controller, panel, RunWay::kOneJob);
  };
  const RecordProgress progress = RecordOnSchedule(Settings(kInterval, Count(kSlots)), clock_, run);
  if (board) board->Release();

  EXPECT_EQ(progress.rows, kSlots);
  const std::string text = ReadText(path_);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const CsvFile file = ReadCsv(path_);
  ASSERT_EQ(file.rows.size(), static_cast<std::size_t>(kSlots));
  std::map<std::string, int> statuses;
  for (std::int64_t k = 0; k < kSlots; ++k) {
    const auto& row = file.rows[k];
    ASSERT_EQ(row.size(), 9U) << k;
    ASSERT_EQ(row[1], Seconds(k * 10)) << k;
    ++statuses[row[2]];
  }
  // Every kind of row turned up, so every path above was taken.
  for (const char* status : {"ok", "no-board", "no-answer", "stuck", "bad-output", "late"}) {
    EXPECT_GT(statuses[status], 0) << status;
  }
}

}  // namespace
}  // namespace volmira::cli
