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

namespace volmira::mqtt {
namespace {

using test::MosquittoBroker;
using test::MqttTestClient;
using test::ReceivedMessage;

constexpr const char* kFanTopic = "volmira/bench-2/alarm/Fan_on";
constexpr const char* kGoneTopic = "volmira/bench-2/alarm/Board_gone";

std::shared_ptr<const setup::Setup> AlarmsSetup() {
  const setup::LoadResult loaded = setup::ParseSetup(R"([[alarm]]
name = "Fan on"
input = 1
above = 3
clear_below = 2.5

[[alarm]]
name = "Board gone"
board = "lost"
)",
                                                     "boiler.toml");
  EXPECT_EQ(loaded.errors, std::vector<std::string>{});
  return loaded.setup ? std::make_shared<const setup::Setup>(*loaded.setup) : nullptr;
}

// "topic payload" of each retained alarm state the broker holds now.
std::vector<std::string> RetainedAlarms(const MosquittoBroker& broker) {
  std::vector<std::string> held;
  for (const ReceivedMessage& message :
       test::RetainedNow(broker.Port(), "volmira/bench-2/alarm/#", "volmira/bench-2/alarm/~")) {
    if (message.topic != "volmira/bench-2/alarm/~") {
      held.push_back(message.topic + " " + message.payload);
    }
  }
  std::sort(held.begin(), held.end());
  return held;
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
