#include "mqtt/alarm_states.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace volmira::mqtt {
namespace {

// What Take() gives until nothing waits: "alarm:ON" or "alarm:OFF".
std::vector<std::string> Drain(AlarmStates& states) {
  std::vector<std::string> taken;
  while (const auto message = states.Take()) {
    taken.push_back(std::to_string(message->alarm) + (message->raised ? ":ON" : ":OFF"));
  }
  return taken;
}

TEST(AlarmStates, EveryAlarmStartsWithItsOffToSend) {
  AlarmStates states(3);
  EXPECT_EQ(states.Waiting(), 3u);
  EXPECT_EQ(Drain(states), (std::vector<std::string>{"0:OFF", "1:OFF", "2:OFF"}));
  EXPECT_EQ(states.Waiting(), 0u);
  AlarmStates none(0);
  EXPECT_EQ(Drain(none), std::vector<std::string>{});
}

// Changes of alarm 0 made while nothing was taken, after the starting OFF
// went: what goes to the broker then.
TEST(AlarmStates, ChangesNotYetSentKeepAtMostThreeEndingWithTheLatest) {
  struct Case {
    const char* what;
    std::vector<bool> set;
    std::vector<std::string> sent;
  };
  const std::vector<Case> cases{
      {"nothing", {}, {}},
      {"the state it has", {false, false}, {}},
      {"a raise", {true}, {"0:ON"}},
      {"a raise said twice", {true, true}, {"0:ON"}},
      {"raised and cleared", {true, false}, {"0:ON", "0:OFF"}},
      {"raised, cleared, raised", {true, false, true}, {"0:ON", "0:OFF", "0:ON"}},
      {"flapping ending cleared", {true, false, true, false, true, false}, {"0:ON", "0:OFF"}},
      {"flapping ending raised", {true, false, true, false, true}, {"0:ON", "0:OFF", "0:ON"}},
  };
  for (const Case& c : cases) {
    AlarmStates states(2);
    Drain(states);
    for (const bool raised : c.set) states.Set(0, raised);
    EXPECT_EQ(states.Waiting(), c.sent.size()) << c.what;
    EXPECT_EQ(Drain(states), c.sent) << c.what;
  }
}

// The OFF an alarm starts with is not a change: a raise and its clear after
// it still go out.
TEST(AlarmStates, ARaiseClearedBeforeTheFirstOffWentIsKept) {
  AlarmStates states(1);
  states.Set(0, true);
  states.Set(0, false);
  EXPECT_EQ(Drain(states), (std::vector<std::string>{"0:OFF", "0:ON", "0:OFF"}));
  states.Set(0, true);
  EXPECT_EQ(Drain(states), std::vector<std::string>{"0:ON"});
}

TEST(AlarmStates, SendAllAgainAddsEachStateAfterWhatWaits) {
  AlarmStates states(3);
  Drain(states);
  states.Set(1, true);
  states.Set(2, true);
  states.Set(2, false);
  states.SendAllAgain();
  EXPECT_EQ(Drain(states), (std::vector<std::string>{"0:OFF", "1:ON", "2:ON", "2:OFF"}));
  states.SendAllAgain();
  EXPECT_EQ(Drain(states), (std::vector<std::string>{"0:OFF", "1:ON", "2:OFF"}));
}

TEST(AlarmStates, AnAlarmThereIsNotIsRefused) {
  AlarmStates states(2);
  EXPECT_THROW(states.Set(2, true), std::out_of_range);
  AlarmStates none(0);
  EXPECT_THROW(none.Set(0, false), std::out_of_range);
  EXPECT_EQ(Drain(states), (std::vector<std::string>{"0:OFF", "1:OFF"}));
}

}  // namespace
}  // namespace volmira::mqtt
