// The setup's alarms on the broker: each on its retained topic, OFF from the
// start, its changes as they come, and the truth again after the broker lost
// what it retained.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "publisher_fixture.h"
#include "setup/setup.h"
#include "withholding_broker.h"

namespace volmira::mqtt {
namespace {

using test::MosquittoBroker;
using test::MqttTestClient;
using test::ReceivedMessage;

constexpr const char* kFanTopic = "volmira/bench-2/alarm/Fan_on";
constexpr const char* kGoneTopic = "volmira/bench-2/alarm/Board_gone";

constexpr const char* kFanAlarm = R"([[alarm]]
name = "Fan on"
input = 1
above = 3
clear_below = 2.5
)";

constexpr const char* kGoneAlarm = R"([[alarm]]
name = "Board gone"
board = "lost"
)";

std::shared_ptr<const setup::Setup> SetupOf(const std::string& text) {
  const setup::LoadResult loaded = setup::ParseSetup(text, "boiler.toml");
  EXPECT_EQ(loaded.errors, std::vector<std::string>{});
  return loaded.setup ? std::make_shared<const setup::Setup>(*loaded.setup) : nullptr;
}

std::shared_ptr<const setup::Setup> AlarmsSetup() {
  return SetupOf(std::string(kFanAlarm) + kGoneAlarm);
}

// "topic payload" of each retained message under `pattern` the broker holds
// now, sorted.
std::vector<std::string> RetainedUnder(const MosquittoBroker& broker, const std::string& pattern) {
  const std::string marker = pattern.substr(0, pattern.size() - 1) + "~";
  std::vector<std::string> held;
  for (const ReceivedMessage& message : test::RetainedNow(broker.Port(), pattern, marker)) {
    if (message.topic != marker) held.push_back(message.topic + " " + message.payload);
  }
  std::sort(held.begin(), held.end());
  return held;
}

std::vector<std::string> RetainedAlarms(const MosquittoBroker& broker) {
  return RetainedUnder(broker, "volmira/bench-2/alarm/#");
}

// The binary sensors' config topics.
std::vector<std::string> RetainedAlarmConfigs(const MosquittoBroker& broker) {
  std::vector<std::string> topics;
  for (const std::string& held :
       RetainedUnder(broker, "homeassistant/binary_sensor/volmira_bench-2/#")) {
    topics.push_back(held.substr(0, held.find(' ')));
  }
  return topics;
}

PublisherOptions AlarmOptions(const MosquittoBroker& broker) {
  PublisherOptions options = OptionsFor(broker);
  options.setup = AlarmsSetup();
  return options;
}

TEST(PublisherAlarms, StartClearedAndFollowEachRaiseAndClear) {
  MosquittoBroker broker;
  // An earlier run left the fan's alarm raised.
  MqttTestClient watcher(broker.Port());
  watcher.Publish(kFanTopic, "ON", true);
  watcher.Subscribe("volmira/bench-2/alarm/#");
  watcher.WaitForCount(kFanTopic, 1);
  watcher.Forget();

  MqttPublisher publisher(AlarmOptions(broker));
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kFanTopic, 1)), std::vector<std::string>{"OFF"});
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kGoneTopic, 1)), std::vector<std::string>{"OFF"});

  publisher.PublishAlarm(1, true);
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kGoneTopic, 2)),
            (std::vector<std::string>{"OFF", "ON"}));
  publisher.PublishAlarm(1, false);
  publisher.PublishAlarm(0, true);
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kGoneTopic, 3)),
            (std::vector<std::string>{"OFF", "ON", "OFF"}));
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kFanTopic, 2)),
            (std::vector<std::string>{"OFF", "ON"}));
  ASSERT_TRUE(Eventually([&] { return publisher.Pending() == 0; }));
  EXPECT_EQ(RetainedAlarms(broker), (std::vector<std::string>{
                                        "volmira/bench-2/alarm/Board_gone OFF",
                                        "volmira/bench-2/alarm/Fan_on ON",
                                    }));
}

// Without persistence the restarted broker holds nothing retained.
TEST(PublisherAlarms, AreSentAgainToABrokerThatLostThem) {
  MosquittoBroker broker;
  MqttPublisher publisher(AlarmOptions(broker));
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  publisher.PublishAlarm(1, true);
  ASSERT_TRUE(Eventually([&] { return publisher.Pending() == 0; }));
  broker.Stop();
  broker.Start();
  EXPECT_TRUE(Eventually([&] { return RetainedAlarms(broker).size() == 2; }));
  EXPECT_EQ(RetainedAlarms(broker), (std::vector<std::string>{
                                        "volmira/bench-2/alarm/Board_gone ON",
                                        "volmira/bench-2/alarm/Fan_on OFF",
                                    }));
}

// Not connected, however long: each alarm holds at most three states, so a
// flapping alarm costs no more and a raise cleared again still reaches the
// broker as ON then OFF.
TEST(PublisherAlarms, WaitBoundedAtThreeStatesEach) {
  MosquittoBroker broker;
  MqttPublisher publisher(AlarmOptions(broker));
  EXPECT_EQ(publisher.Pending(), 2u);  // the two OFFs
  for (int flap = 0; flap < 1001; ++flap) publisher.PublishAlarm(0, flap % 2 == 0);
  publisher.PublishAlarm(1, true);
  publisher.PublishAlarm(1, false);
  // Fan on: OFF, and its last flap left it raised. Board gone: OFF, ON, OFF.
  EXPECT_EQ(publisher.Pending(), 5u);

  MqttTestClient watcher(broker.Port());
  watcher.Subscribe("volmira/bench-2/alarm/#");
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kGoneTopic, 3)),
            (std::vector<std::string>{"OFF", "ON", "OFF"}));
  ASSERT_TRUE(Eventually([&] { return publisher.Pending() == 0; }));
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(kFanTopic, 2)),
            (std::vector<std::string>{"OFF", "ON"}));
}

// Home Assistant would keep showing an alarm gone from the setup, with the
// last state it had.
TEST(PublisherAlarms, ALaterRunClearsWhatTheAlarmsItHasNotLeft) {
  struct Case {
    const char* what;
    std::string setup;  // empty: none
    bool discovery;
    std::vector<std::string> states;
    std::vector<std::string> configs;
  };
  const std::vector<Case> cases{
      {"one alarm fewer",
       kFanAlarm,
       true,
       {"volmira/bench-2/alarm/Fan_on OFF"},
       {"homeassistant/binary_sensor/volmira_bench-2/alarm_Fan_on/config"}},
      {"no setup", "", true, {}, {}},
      // Without discovery its configs are not ours to touch; the states are.
      {"no discovery",
       kFanAlarm,
       false,
       {"volmira/bench-2/alarm/Fan_on OFF"},
       {"homeassistant/binary_sensor/volmira_bench-2/alarm_Board_gone/config",
        "homeassistant/binary_sensor/volmira_bench-2/alarm_Fan_on/config"}},
  };
  for (const Case& c : cases) {
    MosquittoBroker broker;
    {
      MqttPublisher earlier(AlarmOptions(broker));
      ASSERT_EQ(earlier.ConnectFirst(), std::nullopt) << c.what;
      earlier.PublishAlarm(1, true);
      ASSERT_TRUE(Eventually([&] { return earlier.Pending() == 0; })) << c.what;
    }
    ASSERT_EQ(RetainedAlarmConfigs(broker).size(), 2u) << c.what;

    PublisherOptions options = OptionsFor(broker);
    options.setup = c.setup.empty() ? nullptr : SetupOf(c.setup);
    options.discovery = c.discovery;
    MqttPublisher later(options);
    ASSERT_EQ(later.ConnectFirst(), std::nullopt) << c.what;
    EXPECT_TRUE(Eventually([&] {
      return RetainedAlarms(broker) == c.states && RetainedAlarmConfigs(broker) == c.configs;
    })) << c.what;
    EXPECT_EQ(RetainedAlarms(broker), c.states) << c.what;
    EXPECT_EQ(RetainedAlarmConfigs(broker), c.configs) << c.what;
  }
}

// A broker that acknowledges nothing: alarm states count against the bound
// of messages not yet acknowledged, as states do. "offline" is the last
// message of a publisher stopped: whatever it handed over is before it.
TEST(PublisherAlarms, CountAgainstTheBoundOfUnacknowledgedMessages) {
  WithholdingBroker broker;
  PublisherOptions options;
  options.url = broker.Url();
  options.name = "bench-2";
  options.discovery = false;
  options.queueSize = 2;
  options.setup = SetupOf(std::string(kFanAlarm) + kGoneAlarm + R"([[alarm]]
name = "Pump dry"
input = 2
below = 0.2
clear_above = 0.5
)");
  MqttPublisher publisher(options);
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  publisher.Stop();
  std::vector<std::string> sent;
  for (const BrokerPublish& message : broker.WaitUntil(
           [](const auto& all) { return !all.empty() && all.back().payload == "offline"; })) {
    sent.push_back(message.topic + " " + message.payload);
  }
  EXPECT_EQ(sent, (std::vector<std::string>{
                      "volmira/bench-2/availability online",
                      "volmira/bench-2/alarm/Fan_on OFF",
                      "volmira/bench-2/alarm/Board_gone OFF",
                      "volmira/bench-2/availability offline",
                  }));
}

TEST(PublisherAlarms, AnAlarmTheSetupDoesNotHaveIsRefused) {
  MosquittoBroker broker;
  MqttPublisher publisher(AlarmOptions(broker));
  EXPECT_THROW(publisher.PublishAlarm(2, true), std::out_of_range);
  MqttPublisher withoutSetup(OptionsFor(broker));
  EXPECT_THROW(withoutSetup.PublishAlarm(0, true), std::out_of_range);
  EXPECT_EQ(withoutSetup.Pending(), 0u);
}

}  // namespace
}  // namespace volmira::mqtt
