/*
 * Checks, without a broker, how ReadReceived turns one incoming message into an action, given the
 * topic names, the features switched on and the alarms of this run. The first table goes through
 * output commands and Home Assistant's status and compares the whole action, with the text meant
 * for the user. The second goes through retained alarm topics and compares only the kind. Each
 * case is independent, as the result is worked out from the two arguments alone.
 */
#include "mqtt/received_message.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace volmira::mqtt {
namespace {

using namespace std::string_view_literals;
using Kind = ReceivedAction::Kind;

// One message and the action it must give. The two flags are the subscriptions of the run, so the
// same message can be expected to do something in one case and nothing in another. Cases whose
// expected action is {} want a default-made one, with no output and no text.
struct ReceivedCase {
  const char* what;
  bool discovery;
  bool remoteOutputs;
  BrokerMessage message;
  ReceivedAction expected;
};

// gtest finds this by the type's namespace and prints the case's name in failures; without it a
// struct like this is shown as raw bytes.
void PrintTo(const ReceivedCase& c, std::ostream* out) {
  *out << c.what;
}

class ReadReceivedTest : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(ReadReceivedTest, TellsWhatTheMessageAsks) {
  const ReceivedCase& c = GetParam();
  // The base topic has a slash of its own, so the cases also show that a prefix of several levels
  // is matched whole. The command topic of output 1 becomes "site/volmira/bench-2/out1/set", and
  // Home Assistant's status is on "ha/status". The empty last member means a run with no alarms.
  const SubscribedTopics subscribed{
      TopicNames{"site/volmira", "ha", "bench-2"}, c.discovery, c.remoteOutputs, {}};
  EXPECT_EQ(ReadReceived(subscribed, c.message), c.expected);
}

// The end shared by the texts for junk commands; the quoted payload and its topic go before it.
const std::string kJunk = ": only ON, OFF, 1 or 0 switch an output";

INSTANTIATE_TEST_SUITE_P(
    Messages, ReadReceivedTest,
    ::testing::Values(
        ReceivedCase{"on",
                     true,
                     true,
                     {"site/volmira/bench-2/out1/set", "ON"},
                     {Kind::kOutput, 1, true, ""}},
        ReceivedCase{"one",
                     true,
                     true,
                     {"site/volmira/bench-2/out4/set", "1"},
                     {Kind::kOutput, 4, true, ""}},
        ReceivedCase{"off",
                     true,
                     true,
                     {"site/volmira/bench-2/out2/set", "OFF"},
                     {Kind::kOutput, 2, false, ""}},
        ReceivedCase{"zero",
                     false,
                     true,
                     {"site/volmira/bench-2/out3/set", "0"},
                     {Kind::kOutput, 3, false, ""}},
        ReceivedCase{"lower case",
                     true,
                     true,
                     {"site/volmira/bench-2/out3/set", "on"},
                     {Kind::kJunkCommand, 3, false,
                      "ignored \"on\" on site/volmira/bench-2/out3/set" + kJunk}},
        ReceivedCase{"empty",
                     true,
                     true,
                     {"site/volmira/bench-2/out1/set", ""},
                     {Kind::kJunkCommand, 1, false,
                      "ignored \"\" on site/volmira/bench-2/out1/set" + kJunk}},
        ReceivedCase{"control bytes and a NUL shown as ?",
                     true,
                     true,
                     {"site/volmira/bench-2/out1/set", "O\nN\0\x7f"sv},
                     {Kind::kJunkCommand, 1, false,
                      "ignored \"O?N??\" on site/volmira/bench-2/out1/set" + kJunk}},
        ReceivedCase{"long payload cut",
                     true,
                     true,
                     {"site/volmira/bench-2/out1/set", "0123456789012345678901234567890123456789X"},
                     {Kind::kJunkCommand, 1, false,
                      "ignored \"0123456789012345678901234567890123456789...\" on "
                      "site/volmira/bench-2/out1/set" +
                          kJunk}},
        ReceivedCase{"retained, even a good one",
                     true,
                     true,
                     {"site/volmira/bench-2/out2/set", "ON", true},
                     {Kind::kRetainedCommand, 2, false,
                      "ignored the retained command \"ON\" on site/volmira/bench-2/out2/set: only "
                      "a command sent while connected switches an output; `mosquitto_pub -r -n "
                      "-t site/volmira/bench-2/out2/set` clears it"}},
        ReceivedCase{
            "without remote outputs", true, false, {"site/volmira/bench-2/out1/set", "ON"}, {}},
        ReceivedCase{"out5", true, true, {"site/volmira/bench-2/out5/set", "ON"}, {}},
        ReceivedCase{"out0", true, true, {"site/volmira/bench-2/out0/set", "ON"}, {}},
        ReceivedCase{"a state topic", true, true, {"site/volmira/bench-2/out1", "ON"}, {}},
        ReceivedCase{"another board", true, true, {"site/volmira/bench-3/out1/set", "ON"}, {}},
        ReceivedCase{"a longer topic", true, true, {"site/volmira/bench-2/out1/set/x", "ON"}, {}},
        ReceivedCase{"Home Assistant online",
                     true,
                     true,
                     {"ha/status", "online"},
                     {Kind::kDiscovery, 0, false, ""}},
        ReceivedCase{
            "Home Assistant online, retained", true, false, {"ha/status", "online", true}, {}},
        ReceivedCase{"Home Assistant offline", true, true, {"ha/status", "offline"}, {}},
        ReceivedCase{"without discovery", false, true, {"ha/status", "online"}, {}}));

// What an earlier run's alarms left retained is cleared; this run's alarms,
// messages not retained, clearings and topics that only look alike are not.
TEST(ReadReceivedAlarms, TheRetainedTopicsOfAlarmsThisRunDoesNotHaveAreStale) {
  // Has no field for remote outputs, which stay off for the whole table, and expects only a kind,
  // so a stale alarm's other fields are not checked here.
  struct Case {
    const char* what;
    bool discovery;
    BrokerMessage message;
    Kind expected;
  };
  // Several cases differ from a match by little. "Fan" is the beginning of this run's "Fan_on" yet
  // is stale, so ids are compared whole; "bench-20" begins with "bench-2" yet is another board. An
  // empty payload is a clearing, and answering it with another would be pointless. Without
  // discovery an old config is left alone, but an old state is still stale, since states do not
  // depend on discovery.
  const Case cases[] = {
      {"an old state",
       true,
       {"site/volmira/bench-2/alarm/Pump_dry", "ON", true},
       Kind::kStaleAlarm},
      {"an old config",
       true,
       {"ha/binary_sensor/volmira_bench-2/alarm_Pump_dry/config", "{}", true},
       Kind::kStaleAlarm},
      {"an old config, no discovery now",
       false,
       {"ha/binary_sensor/volmira_bench-2/alarm_Pump_dry/config", "{}", true},
       Kind::kNothing},
      {"an old state, no discovery now",
       false,
       {"site/volmira/bench-2/alarm/Pump_dry", "OFF", true},
       Kind::kStaleAlarm},
      {"this run's state", true, {"site/volmira/bench-2/alarm/Fan_on", "ON", true}, Kind::kNothing},
      {"this run's config",
       true,
       {"ha/binary_sensor/volmira_bench-2/alarm_Fan_on/config", "{}", true},
       Kind::kNothing},
      {"an id this run's begins with",
       true,
       {"site/volmira/bench-2/alarm/Fan", "ON", true},
       Kind::kStaleAlarm},
      {"not retained", true, {"site/volmira/bench-2/alarm/Pump_dry", "ON", false}, Kind::kNothing},
      {"cleared already", true, {"site/volmira/bench-2/alarm/Pump_dry", "", true}, Kind::kNothing},
      {"no id", true, {"site/volmira/bench-2/alarm/", "ON", true}, Kind::kNothing},
      {"a level below", true, {"site/volmira/bench-2/alarm/Pump/x", "ON", true}, Kind::kNothing},
      {"another board", true, {"site/volmira/bench-20/alarm/Pump", "ON", true}, Kind::kNothing},
      {"another binary sensor",
       true,
       {"ha/binary_sensor/volmira_bench-2/door/config", "{}", true},
       Kind::kNothing},
      {"another board's config",
       true,
       {"ha/binary_sensor/volmira_bench-20/alarm_Pump/config", "{}", true},
       Kind::kNothing},
  };
  for (const Case& c : cases) {
    // This run has the alarms Fan_on and Board_gone; any other id on this board's alarm topics
    // comes from an earlier run.
    const SubscribedTopics subscribed{
        TopicNames{"site/volmira", "ha", "bench-2"}, c.discovery, false, {"Fan_on", "Board_gone"}};
    // All cases share one test, so the name is added to tell which of them failed.
    EXPECT_EQ(ReadReceived(subscribed, c.message).kind, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace volmira::mqtt
