#include "mqtt/received_message.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace volmira::mqtt {
namespace {

using namespace std::string_view_literals;
using Kind = ReceivedAction::Kind;

struct ReceivedCase {
  const char* what;
  bool discovery;
  bool remoteOutputs;
  BrokerMessage message;
  ReceivedAction expected;
};

void PrintTo(const ReceivedCase& c, std::ostream* out) {
  *out << c.what;
}

class ReadReceivedTest : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(ReadReceivedTest, TellsWhatTheMessageAsks) {
  const ReceivedCase& c = GetParam();
  const SubscribedTopics subscribed{TopicNames{"site/volmira", "ha", "bench-2"}, c.discovery,
                                    c.remoteOutputs};
  EXPECT_EQ(ReadReceived(subscribed, c.message), c.expected);
}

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

}  // namespace
}  // namespace volmira::mqtt
