// The [[alarm]] tables of a setup file as the loader hands them on.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "setup/alarm_keys.h"
#include "setup/setup.h"

namespace volmira::setup {
namespace {

using std::chrono::milliseconds;

// Parses small setup texts from memory with ParseSetup and compares the alarms that come out,
// field by field, with what the text says. One long text covers the input, lost and stuck
// conditions together, and shorter ones cover the ids made from names and a setup with no alarm at
// all. The durations of the "for" key go straight to ParseAlarmDuration, so malformed ones can be
// tried without a setup around them. The tests share no state and can run in any order.
TEST(AlarmSection, ReadsEachKindOfAlarmWithItsActions) {
  const LoadResult result = ParseSetup(R"([in1]
unit = "°C"
gain = 20

[[alarm]]
name = "Fan on"
input = 1
above = 30
clear_below = 28.5
for = "10s"
outputs = { out1 = 1, out3 = 0 }
command = ["/usr/local/bin/notify", "hot"]
notify = true
[alarm.cleared]
outputs = { out1 = 0 }

[[alarm]]
name = "dry-2"
input = 2
below = -1
clear_above = -1

[[alarm]]
name = "Gone"
board = "lost"
for = "1min"

[[alarm]]
name = "Stuck_board"
board = "stuck"
[alarm.cleared]
command = ["/bin/true"]
)",
                                       "s.toml");
  // Stops here when nothing loaded, since the lines below dereference result.setup. The message is
  // built only on failure, and front() then needs at least one error in the list.
  ASSERT_TRUE(result.setup) << result.errors.front();
  const std::vector<AlarmSetup>& alarms = result.setup->alarms;
  ASSERT_EQ(alarms.size(), 4U);

  const AlarmSetup& fan = alarms[0];
  EXPECT_EQ(fan.name, "Fan on");
  EXPECT_EQ(fan.id, "Fan_on");
  EXPECT_EQ(fan.condition, AlarmCondition::kInput);
  // The file counts inputs from 1 and the loaded alarm from 0, so input = 1 is index 0.
  EXPECT_EQ(fan.input, 0U);
  EXPECT_TRUE(fan.above);
  // One level field serves both directions: "above = 30" gives true and 30, "below = -1" gives
  // false and -1.
  EXPECT_EQ(fan.level, 30.0);
  EXPECT_EQ(fan.clearLevel, 28.5);
  EXPECT_EQ(fan.holdFor, milliseconds(10000));
  // Slot n - 1 stands for output n: out1 = 1 is true in slot 0 and out3 = 0 is false in slot 2. An
  // output the table leaves out is nullopt, which must stay distinct from false.
  EXPECT_EQ(fan.raised.outputs,
            (std::array<std::optional<bool>, 4>{true, std::nullopt, false, std::nullopt}));
  EXPECT_EQ(fan.raised.command, (std::vector<std::string>{"/usr/local/bin/notify", "hot"}));
  EXPECT_TRUE(fan.raised.notify);
  EXPECT_EQ(fan.cleared.outputs,
            (std::array<std::optional<bool>, 4>{false, std::nullopt, std::nullopt, std::nullopt}));
  // The raised command and notify do not carry over to the cleared actions.
  EXPECT_TRUE(fan.cleared.command.empty());
  EXPECT_FALSE(fan.cleared.notify);

  // Equal levels: both tests are strict.
  const AlarmSetup& dry = alarms[1];
  EXPECT_EQ(dry.id, "dry-2");
  EXPECT_EQ(dry.input, 1U);
  EXPECT_FALSE(dry.above);
  EXPECT_EQ(dry.level, -1.0);
  EXPECT_EQ(dry.clearLevel, -1.0);
  EXPECT_EQ(dry.holdFor, milliseconds(0));
  EXPECT_EQ(dry.raised.outputs, (std::array<std::optional<bool>, 4>{}));

  EXPECT_EQ(alarms[2].condition, AlarmCondition::kLost);
  EXPECT_EQ(alarms[2].holdFor, milliseconds(60000));
  EXPECT_EQ(alarms[3].condition, AlarmCondition::kStuck);
  EXPECT_EQ(alarms[3].id, "Stuck_board");
  EXPECT_EQ(alarms[3].cleared.command, std::vector<std::string>{"/bin/true"});
  EXPECT_TRUE(alarms[3].raised.command.empty());
}

TEST(AlarmSection, NamesAndTheirTopicIds) {
  struct Case {
    const char* name;
    const char* id;
  };
  // Each space becomes an underscore of its own, at the ends too, so " a  b-C_9 " keeps its 10
  // characters. Letters, digits, hyphens and underscores stay.
  const Case cases[] = {
      {"Fan on", "Fan_on"},
      {" a  b-C_9 ", "_a__b-C_9_"},
      {"x", "x"},
      // 40 characters, the most a name has.
      {"Boiler water temperature above the limit", "Boiler_water_temperature_above_the_limit"},
  };
  for (const Case& c : cases) {
    const LoadResult result = ParseSetup(
        "[[alarm]]\nname = \"" + std::string(c.name) + "\"\nboard = \"lost\"\n", "s.toml");
    ASSERT_TRUE(result.setup) << c.name << ": " << result.errors.front();
    ASSERT_EQ(result.setup->alarms.size(), 1U);
    EXPECT_EQ(result.setup->alarms[0].name, c.name);
    EXPECT_EQ(result.setup->alarms[0].id, c.id);
  }
}

TEST(AlarmSection, ASetupWithoutAlarmsHasNone) {
  const LoadResult result = ParseSetup("[in1]\ngain = 2\n", "s.toml");
  ASSERT_TRUE(result.setup);
  EXPECT_TRUE(result.setup->alarms.empty());
}

TEST(AlarmSection, DurationsOfFor) {
  struct Case {
    const char* text;
    std::optional<milliseconds> duration;
  };
  // The longest hold is 168 h = 604800000 ms. 5124095576030432 h times 3600000 would wrap in 64
  // bits to 3584000 ms, just under an hour, so a limit checked after multiplying would let it
  // through.
  const Case cases[] = {
      {"0s", milliseconds(0)},
      {"500ms", milliseconds(500)},
      {"10s", milliseconds(10000)},
      {"2min", milliseconds(120000)},
      {"1h", milliseconds(3600000)},
      {"168h", milliseconds(604800000)},
      {"604800000ms", milliseconds(604800000)},
      // Past 7 days, including counts that would wrap round when multiplied.
      {"169h", std::nullopt},
      {"604800001ms", std::nullopt},
      {"5124095576030432h", std::nullopt},
      {"99999999999999999999s", std::nullopt},
      {"", std::nullopt},
      {"s", std::nullopt},
      {"10", std::nullopt},
      {"10 s", std::nullopt},
      {" 10s", std::nullopt},
      {"-1s", std::nullopt},
      {"+1s", std::nullopt},
      {"1.5s", std::nullopt},
      {"10m", std::nullopt},
      {"10S", std::nullopt},
      {"10sec", std::nullopt},
      {"1h30min", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseAlarmDuration(c.text), c.duration) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace volmira::setup
