// What a row's verdict holds besides its events: the outputs to set, the
// commands to start with their environment, the note of the row.

#include "alarm/judge.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/setup.h"

namespace volmira::alarm {
namespace {

using std::chrono::milliseconds;
using Outputs = std::array<std::optional<bool>, 4>;
using Environment = std::vector<std::pair<std::string, std::string>>;

setup::Setup SetupOf(const std::string& text) {
  const setup::LoadResult result = setup::ParseSetup(text, "s.toml");
  if (!result.setup) {
    ADD_FAILURE() << result.errors.front();
    return {};
  }
  return *result.setup;
}

RowFacts OkRow(int elapsedMs, std::optional<double> in1, std::optional<double> in2 = {}) {
  return {RecordedStatus::kOk, milliseconds(elapsedMs), {in1, in2}, "2026-12-18T10:00:00.000Z"};
}

// Two alarms that both drive out1, and one that drives out2 when cleared.
const std::string kFanAndHeater = R"([in1]
unit = "°C"
gain = 20
[in2]
unit = "bar"
decimals = 2
[[alarm]]
name = "Fan"
input = 1
above = 30
clear_below = 28
outputs = { out1 = 1, out3 = 1 }
notify = true
[alarm.cleared]
outputs = { out1 = 0 }
[[alarm]]
name = "Cold"
input = 1
below = 40
clear_above = 45
outputs = { out1 = 0, out4 = 0 }
[[alarm]]
name = "Pressure"
input = 2
above = 2
clear_below = 1.5
[alarm.cleared]
outputs = { out2 = 1 }
)";

TEST(Judge, TheLaterAlarmInTheSetupWinsAnOutputSetInTheSameRow) {
  AlarmJudge judge(SetupOf(kFanAndHeater));

  // 35 °C raises both: Fan sets out1 to 1, Cold, later in the file, to 0.
  Verdict verdict = judge.Judge(OkRow(0, 35, 1.8));
  EXPECT_EQ(verdict.outputs, (Outputs{false, std::nullopt, true, false}));
  EXPECT_EQ(verdict.Note(),
            "alarm Fan raised: in1 35 °C above 30; out1 1; out3 1; "
            "alarm Cold raised: in1 35 °C below 40; out1 0; out4 0");
  ASSERT_EQ(verdict.events.size(), 2U);
  EXPECT_EQ(verdict.events[0].alarm, 0U);
  EXPECT_TRUE(verdict.events[0].raised);
  EXPECT_TRUE(verdict.events[0].notify);
  EXPECT_EQ(verdict.events[1].alarm, 1U);
  EXPECT_FALSE(verdict.events[1].notify);
  EXPECT_TRUE(judge.Raised(0));
  EXPECT_TRUE(judge.Raised(1));
  EXPECT_FALSE(judge.Raised(2));

  // A row that changes nothing sets nothing.
  verdict = judge.Judge(OkRow(1000, 36, 1.8));
  EXPECT_TRUE(verdict.events.empty());
  EXPECT_EQ(verdict.outputs, Outputs{});
  EXPECT_EQ(verdict.Note(), "");

  // Pressure raised with no action: its note has no outputs.
  verdict = judge.Judge(OkRow(2000, 36, 2.25));
  EXPECT_EQ(verdict.Note(), "alarm Pressure raised: in2 2.25 bar above 2");
  EXPECT_EQ(verdict.outputs, Outputs{});

  // 50 °C clears Cold, which has no clear action; 27 °C clears Fan, whose
  // out1 0 Cold's raise repeats, while Pressure clears and sets out2.
  verdict = judge.Judge(OkRow(3000, 50, 2.25));
  EXPECT_EQ(verdict.Note(), "alarm Cold cleared: in1 50 °C above 45");
  EXPECT_EQ(verdict.outputs, Outputs{});
  verdict = judge.Judge(OkRow(4000, 27, 1.25));
  EXPECT_EQ(verdict.Note(),
            "alarm Fan cleared: in1 27 °C below 28; out1 0; "
            "alarm Cold raised: in1 27 °C below 40; out1 0; out4 0; "
            "alarm Pressure cleared: in2 1.25 bar below 1.5; out2 1");
  EXPECT_EQ(verdict.outputs, (Outputs{false, true, std::nullopt, false}));
  EXPECT_TRUE(verdict.commands.empty());
}

TEST(Judge, NamesTheCommandsToStartWithTheirEnvironment) {
  AlarmJudge judge(SetupOf(R"([in1]
unit = "°C"
decimals = 1
gain = 20
[[alarm]]
name = "Fan on"
input = 1
above = 30
clear_below = 28
command = ["/usr/local/bin/notify", "fan", "on"]
[alarm.cleared]
command = ["/usr/local/bin/notify", "fan off"]
[[alarm]]
name = "Gone"
board = "lost"
command = ["/bin/logger", "gone"]
)"));
  Verdict verdict = judge.Judge(OkRow(0, 30.44));
  ASSERT_EQ(verdict.commands.size(), 1U);
  EXPECT_EQ(verdict.commands[0].alarm, 0U);
  EXPECT_EQ(verdict.commands[0].argv,
            (std::vector<std::string>{"/usr/local/bin/notify", "fan", "on"}));
  EXPECT_EQ(verdict.commands[0].environment,
            (Environment{{"VOLMIRA_ALARM", "Fan on"},
                         {"VOLMIRA_STATE", "raised"},
                         {"VOLMIRA_VALUE", "30.4"},
                         {"VOLMIRA_UNIT", "°C"},
                         {"VOLMIRA_TIME_UTC", "2026-12-18T10:00:00.000Z"}}));

  verdict =
      judge.Judge({RecordedStatus::kNoAnswer, milliseconds(1000), {}, "2026-12-18T10:00:01.000Z"});
  ASSERT_EQ(verdict.commands.size(), 1U);
  EXPECT_EQ(verdict.commands[0].alarm, 1U);
  EXPECT_EQ(verdict.commands[0].argv, (std::vector<std::string>{"/bin/logger", "gone"}));
  EXPECT_EQ(verdict.commands[0].environment,
            (Environment{{"VOLMIRA_ALARM", "Gone"},
                         {"VOLMIRA_STATE", "raised"},
                         {"VOLMIRA_VALUE", "no-answer"},
                         {"VOLMIRA_UNIT", ""},
                         {"VOLMIRA_TIME_UTC", "2026-12-18T10:00:01.000Z"}}));

  // Both clear on the same row, each with its own clear action or none.
  verdict = judge.Judge(OkRow(2000, 20));
  EXPECT_EQ(verdict.Note(),
            "alarm Fan on cleared: in1 20.0 °C below 28; alarm Gone cleared: board ok");
  ASSERT_EQ(verdict.commands.size(), 1U);
  EXPECT_EQ(verdict.commands[0].argv,
            (std::vector<std::string>{"/usr/local/bin/notify", "fan off"}));
  EXPECT_EQ(verdict.commands[0].environment[1],
            (std::pair<std::string, std::string>{"VOLMIRA_STATE", "cleared"}));
  EXPECT_EQ(verdict.commands[0].environment[2],
            (std::pair<std::string, std::string>{"VOLMIRA_VALUE", "20.0"}));
}

TEST(Judge, TakesARecordedRowsFactsAsItsFileHasThem) {
  CsvRow row;
  row.time = std::chrono::system_clock::time_point(milliseconds(1797588000123));
  // 1.9995 s rounds up to the 2.000 the file writes.
  row.elapsed = std::chrono::microseconds(1999500);
  row.status = "no-answer";
  row.values = std::array<std::optional<double>, 2>{1.5, std::nullopt};
  RowFacts facts = FactsOfRow(row);
  EXPECT_EQ(facts.status, RecordedStatus::kNoAnswer);
  EXPECT_EQ(facts.elapsed, milliseconds(2000));
  EXPECT_EQ(facts.values, (std::array<std::optional<double>, 2>{1.5, std::nullopt}));
  EXPECT_EQ(facts.timeUtc, "2026-12-18T10:00:00.123Z");

  row.status = "resumed";
  row.values.reset();
  row.elapsed = std::chrono::microseconds(1999499);
  facts = FactsOfRow(row);
  EXPECT_EQ(facts.status, RecordedStatus::kResumed);
  EXPECT_EQ(facts.elapsed, milliseconds(1999));
  EXPECT_EQ(facts.values, (std::array<std::optional<double>, 2>{}));

  // A word the file does not know is neither ok nor a board away, and its
  // values are not taken.
  row.status = "fine";
  row.values = std::array<std::optional<double>, 2>{31.0, 31.0};
  facts = FactsOfRow(row);
  EXPECT_EQ(facts.status, std::nullopt);
  EXPECT_EQ(facts.values, (std::array<std::optional<double>, 2>{}));
}

}  // namespace
}  // namespace volmira::alarm
