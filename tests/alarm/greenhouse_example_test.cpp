// docs/alarms.md's greenhouse (docs/greenhouse.toml): the file loads as the
// page describes it, the page shows it whole, and the notes the page shows
// are the ones its alarms write.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "alarm/judge.h"
#include "setup/setup.h"

namespace volmira::alarm {
namespace {

using std::chrono::milliseconds;

// Copied beside the test by CMake, so that no source path is compiled in.
std::filesystem::path Beside(const char* name) {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
}

std::string TextOf(const char* name) {
  std::ifstream file(Beside(name));
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

setup::Setup Greenhouse() {
  const setup::LoadResult result = setup::LoadSetup(Beside("greenhouse.toml"));
  if (!result.setup) {
    ADD_FAILURE() << (result.errors.empty() ? "no setup" : result.errors.front());
    return {};
  }
  return *result.setup;
}

TEST(GreenhouseExample, LoadsAsThePageDescribesIt) {
  const setup::Setup setup = Greenhouse();
  ASSERT_EQ(setup.alarms.size(), 2U);
  EXPECT_EQ(setup.inputs[0].unit, "°C");
  EXPECT_EQ(setup.outputs[0], "Fan");

  const setup::AlarmSetup& fan = setup.alarms[0];
  EXPECT_EQ(fan.name, "Fan");
  EXPECT_EQ(fan.condition, setup::AlarmCondition::kInput);
  EXPECT_EQ(fan.input, 0U);
  EXPECT_TRUE(fan.above);
  EXPECT_EQ(fan.level, 30);
  EXPECT_EQ(fan.clearLevel, 28);
  EXPECT_EQ(fan.holdFor, milliseconds(0));
  EXPECT_EQ(fan.raised.outputs, (std::array<std::optional<bool>, 4>{true, {}, {}, {}}));
  EXPECT_EQ(fan.cleared.outputs, (std::array<std::optional<bool>, 4>{false, {}, {}, {}}));
  EXPECT_TRUE(fan.raised.command.empty());

  const setup::AlarmSetup& gone = setup.alarms[1];
  EXPECT_EQ(gone.name, "Board gone");
  EXPECT_EQ(gone.id, "Board_gone");
  EXPECT_EQ(gone.condition, setup::AlarmCondition::kLost);
  EXPECT_EQ(gone.holdFor, milliseconds(60000));
  EXPECT_EQ(gone.raised.command,
            (std::vector<std::string>{"/usr/local/bin/send-message", "greenhouse board gone"}));
  EXPECT_EQ(gone.cleared.command,
            (std::vector<std::string>{"/usr/local/bin/send-message", "greenhouse board back"}));
  EXPECT_FALSE(gone.raised.notify);
}

// What a reader copies from the page is what loads.
TEST(GreenhouseExample, IsShownWholeOnThePage) {
  const std::string file = TextOf("greenhouse.toml");
  ASSERT_FALSE(file.empty());
  EXPECT_NE(TextOf("alarms.md").find("```toml\n" + file + "```\n"), std::string::npos);
}

// The page's rows at 1 s: the air warms past 30 °C and cools below 28 °C;
// the board goes for a minute, then answers for a minute. Each note the
// judge writes is on the page as it is written.
TEST(GreenhouseExample, ThePagesNotesAreTheOnesItsAlarmsWrite) {
  const setup::Setup setup = Greenhouse();
  ASSERT_EQ(setup.alarms.size(), 2U);
  AlarmJudge judge(setup);
  struct Row {
    RecordedStatus status;
    std::optional<std::uint8_t> code;  // input 1's; none without a board
    std::string note;
  };
  std::vector<Row> rows = {
      {RecordedStatus::kOk, 120, ""},  // 27.7 °C
      {RecordedStatus::kOk, 114, ""},  // 29.9 °C
      {RecordedStatus::kOk, 113, "alarm Fan raised: in1 30.2 °C above 30; out1 1"},
      {RecordedStatus::kOk, 118, ""},  // 28.4 °C: between the levels
      {RecordedStatus::kOk, 120, "alarm Fan cleared: in1 27.7 °C below 28; out1 0"},
  };
  // 60 s from the first no-board row to the 61st, which raises the alarm.
  for (int i = 0; i < 60; ++i) rows.push_back({RecordedStatus::kNoBoard, {}, ""});
  rows.push_back({RecordedStatus::kNoBoard, {}, "alarm Board gone raised: board lost (no-board)"});
  // The clear waits its minute too.
  for (int i = 0; i < 60; ++i) rows.push_back({RecordedStatus::kOk, 120, ""});
  rows.push_back({RecordedStatus::kOk, 120, "alarm Board gone cleared: board ok"});

  const std::string page = TextOf("alarms.md");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    RowFacts facts;
    facts.status = rows[i].status;
    facts.elapsed = milliseconds(1000 * static_cast<int>(i));
    if (rows[i].code) facts.values[0] = setup.inputs[0].Value(*rows[i].code);
    facts.timeUtc = "2026-12-18T10:00:00.000Z";
    const std::string note = judge.Judge(facts).Note();
    EXPECT_EQ(note, rows[i].note) << "row " << i;
    if (!note.empty()) {
      EXPECT_NE(page.find(note), std::string::npos) << note;
    }
  }
}

}  // namespace
}  // namespace volmira::alarm
