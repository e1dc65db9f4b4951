// States, availability and discovery as a subscriber of a real broker sees
// them.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "mqtt/state_message.h"
#include "publisher_fixture.h"
#include "tests/support/json_reader.h"
#include "withholding_broker.h"

namespace volmira::mqtt {
namespace {

using test::BrokerSetup;
using test::MosquittoBroker;
using test::MqttTestClient;
using test::ReceivedMessage;

std::string Field(const ReceivedMessage& message, const char* key) {
  const std::optional<test::JsonValue> json = test::ParseJson(message.payload);
  if (!json) return "<not JSON: " + message.payload + ">";
  const test::JsonValue* value = json->Find(key);
  return value ? value->text : "<missing>";
}

std::vector<ReceivedMessage> Live(const std::vector<ReceivedMessage>& messages) {
  std::vector<ReceivedMessage> live;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(live),
               [](const ReceivedMessage& m) { return !m.retained; });
  return live;
}

// Live states, each once: a broker that stops before it has the watcher's
// acknowledgement of a state sends that state again once it is back, as QoS 1
// allows, and the publisher is not the one repeating it.
std::vector<ReceivedMessage> LiveOnce(const std::vector<ReceivedMessage>& messages) {
  std::vector<ReceivedMessage> once;
  for (const ReceivedMessage& message : Live(messages)) {
    const bool again = std::any_of(once.begin(), once.end(), [&](const ReceivedMessage& seen) {
      return seen.payload == message.payload;
    });
    if (!again) once.push_back(message);
  }
  return once;
}

TEST(PublisherStates, EachRowArrivesOnceInOrderAsItsCsvFields) {
  MosquittoBroker broker;
  MqttTestClient watcher(broker.Port());
  watcher.Subscribe(StateTopic());
  MqttPublisher publisher(OptionsFor(broker));
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);

  constexpr int kRows = 40;
  for (int n = 1; n <= kRows; ++n) publisher.Publish(NumberedRow(n));
  const std::vector<ReceivedMessage> states = watcher.WaitForCount(StateTopic(), kRows);
  ASSERT_EQ(states.size(), std::size_t{kRows});
  for (int n = 1; n <= kRows; ++n) {
    const ReceivedMessage& state = states[static_cast<std::size_t>(n - 1)];
    const std::array<std::string, 9> csv = RowFieldTexts(NumberedRow(n));
    EXPECT_EQ(Field(state, "time_utc"), csv[0]);
    EXPECT_EQ(Field(state, "elapsed_s"), csv[1]);
    EXPECT_EQ(Field(state, "status"), csv[2]);
    EXPECT_EQ(Field(state, "outputs"), csv[3]);
    EXPECT_EQ(Field(state, "in1_raw"), csv[4]);
    EXPECT_EQ(Field(state, "in1_volts"), csv[5]);
    EXPECT_EQ(Field(state, "note"), "row " + std::to_string(n));
    EXPECT_EQ(Field(state, "dropped"), "0");
  }
  EXPECT_EQ(publisher.DroppedTotal(), 0u);

  // The last state stays on the broker for whoever subscribes later.
  MqttTestClient latecomer(broker.Port());
  latecomer.Subscribe(StateTopic());
  const std::vector<ReceivedMessage> kept = latecomer.WaitForCount(StateTopic(), 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].retained);
  EXPECT_EQ(Field(kept[0], "note"), "row 40");
}

TEST(PublisherStates, DropsTheOldestWhileTheBrokerIsGoneAndResumesByItself) {
  MosquittoBroker broker(BrokerSetup{.persistence = true});
  // A kept session: the broker holds what is sent while the watcher is away.
  MqttTestClient watcher(broker.Port(), {.id = "watcher", .persistentSession = true});
  watcher.Subscribe(StateTopic());
  ProblemLog problems;
  PublisherOptions options = OptionsFor(broker);
  options.queueSize = 4;
  MqttPublisher publisher(options, problems.Callback());
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  publisher.Publish(NumberedRow(1));
  ASSERT_EQ(watcher.WaitForCount(StateTopic(), 1).size(), 1u);
  ASSERT_TRUE(Eventually([&] { return publisher.Pending() == 0; }));

  broker.Stop();
  ASSERT_TRUE(Eventually([&] { return !publisher.Connected(); }));
  for (int n = 2; n <= 11; ++n) publisher.Publish(NumberedRow(n));
  EXPECT_EQ(publisher.DroppedTotal(), 6u);
  // At least one attempt fails while the broker is away.
  ASSERT_EQ(problems.CountOnceAtLeast("cannot connect", 1), 1u);
  broker.Start();

  const std::vector<ReceivedMessage> states =
      LiveOnce(watcher.WaitUntil([](const auto& all) { return LiveOnce(all).size() >= 5; }));
  ASSERT_EQ(states.size(), 5u);
  const std::pair<const char*, const char*> expected[] = {
      {"row 1", "0"}, {"row 8", "6"}, {"row 9", "0"}, {"row 10", "0"}, {"row 11", "0"}};
  for (std::size_t i = 0; i < states.size(); ++i) {
    EXPECT_EQ(Field(states[i], "note"), expected[i].first);
    EXPECT_EQ(Field(states[i], "dropped"), expected[i].second);
  }
  EXPECT_EQ(publisher.DroppedTotal(), 6u);

  // Told once each, however many attempts failed in between.
  EXPECT_EQ(problems.CountOnceAtLeast("again", 1), 1u);
  EXPECT_EQ(problems.CountOnceAtLeast("lost the connection", 1), 1u);
  EXPECT_EQ(problems.CountOnceAtLeast("cannot connect", 1), 1u);
}

// A broker that takes the connection but acknowledges nothing: the publisher
// holds at most queueSize states waiting and queueSize in libmosquitto, and
// every state is either delivered or counted as dropped.
TEST(PublisherStates, HoldsABoundedNumberOfUnacknowledgedStates) {
  MosquittoBroker broker;
  MqttTestClient watcher(broker.Port());
  watcher.Subscribe(StateTopic());
  PublisherOptions options = OptionsFor(broker);
  options.queueSize = 4;
  MqttPublisher publisher(options);
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);

  broker.Pause();
  constexpr int kRows = 20;
  for (int n = 1; n <= kRows; ++n) publisher.Publish(NumberedRow(n));
  EXPECT_LE(publisher.Pending(), 8u);
  EXPECT_GE(publisher.DroppedTotal(), 12u);
  broker.Resume();

  ASSERT_TRUE(Eventually([&] { return publisher.Pending() == 0; }));
  const std::uint64_t dropped = publisher.DroppedTotal();
  const std::vector<ReceivedMessage> states =
      watcher.WaitForCount(StateTopic(), kRows - static_cast<std::size_t>(dropped));
  ASSERT_EQ(states.size() + dropped, std::size_t{kRows});
  std::uint64_t toldDropped = 0;
  int lastRow = 0;
  for (const ReceivedMessage& state : states) {
    toldDropped += std::stoull(Field(state, "dropped"));
    const int row = std::stoi(Field(state, "note").substr(4));
    EXPECT_GT(row, lastRow) << "out of order";
    lastRow = row;
  }
  EXPECT_EQ(toldDropped, dropped);
  EXPECT_EQ(lastRow, kRows);
}

TEST(PublisherStates, SaysOnlineWhenConnectedAndOfflineWhenStopped) {
  MosquittoBroker broker;
  MqttTestClient watcher(broker.Port());
  watcher.Subscribe(AvailabilityTopic());
  MqttPublisher publisher(OptionsFor(broker));
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(AvailabilityTopic(), 1)),
            std::vector<std::string>{"online"});
  publisher.Stop();
  EXPECT_EQ(test::Payloads(watcher.WaitForCount(AvailabilityTopic(), 2)),
            (std::vector<std::string>{"online", "offline"}));

  MqttTestClient latecomer(broker.Port());
  latecomer.Subscribe(AvailabilityTopic());
  const std::vector<ReceivedMessage> kept = latecomer.WaitForCount(AvailabilityTopic(), 1);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(kept[0].retained);
  EXPECT_EQ(kept[0].payload, "offline");
}

// A publisher killed without a word: the broker says "offline" for it, from
// the last will. It runs in a child process, forked before this process has
// any thread, so that the child can make its own.
TEST(PublisherStates, TheLastWillSaysOfflineWhenThePublisherDies) {
  MosquittoBroker broker;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    MqttPublisher publisher(OptionsFor(broker));
    const char connected = publisher.ConnectFirst() ? 'n' : 'y';
    if (write(ready[1], &connected, 1) != 1) _exit(1);
    while (true) pause();
  }
  close(ready[1]);
  char connected = 0;
  const bool told = read(ready[0], &connected, 1) == 1;
  close(ready[0]);

  MqttTestClient watcher(broker.Port());
  watcher.Subscribe(AvailabilityTopic());
  const std::vector<ReceivedMessage> before = watcher.WaitForCount(AvailabilityTopic(), 1);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ASSERT_TRUE(told);
  ASSERT_EQ(connected, 'y');
  EXPECT_EQ(test::Payloads(before), std::vector<std::string>{"online"});
  const std::vector<ReceivedMessage> after = watcher.WaitForCount(AvailabilityTopic(), 2);
  EXPECT_EQ(test::Payloads(after), (std::vector<std::string>{"online", "offline"}));
}

// The configs sent, not the empty messages that clear unannounced switches.
std::size_t ConfigCount(const std::vector<ReceivedMessage>& messages) {
  return static_cast<std::size_t>(std::count_if(
      messages.begin(), messages.end(),
      [](const auto& m) { return m.topic.ends_with("/config") && !m.payload.empty(); }));
}

TEST(PublisherStates, DiscoveryIsRetainedAndSentAgainWhenNeeded) {
  MosquittoBroker broker;
  MqttPublisher publisher(OptionsFor(broker));
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  MqttTestClient homeAssistant(broker.Port());
  homeAssistant.Subscribe("homeassistant/+/+/+/config");
  std::vector<ReceivedMessage> retained =
      homeAssistant.WaitUntil([](const auto& all) { return ConfigCount(all) >= 3; });
  std::erase_if(retained, [](const ReceivedMessage& m) { return m.payload.empty(); });
  ASSERT_EQ(retained.size(), 3u);
  for (const ReceivedMessage& message : retained) {
    EXPECT_TRUE(message.retained) << message.topic;
    EXPECT_TRUE(test::ParseJson(message.payload)) << message.payload;
  }

  // Home Assistant restarted: it asks for them again.
  homeAssistant.Publish("homeassistant/status", "online");
  EXPECT_EQ(
      ConfigCount(homeAssistant.WaitUntil([](const auto& all) { return ConfigCount(all) >= 6; })),
      6u);

  // A broker without persistence forgets retained messages: sent again on
  // reconnection.
  broker.Kill();
  ASSERT_TRUE(Eventually([&] { return !publisher.Connected(); }));
  broker.Start();
  EXPECT_EQ(
      ConfigCount(homeAssistant.WaitUntil([](const auto& all) { return ConfigCount(all) >= 9; })),
      9u);
}

// Each "online" used to bring every config again, outside the bound on what
// waits for the broker: now once per connection and per interval, so fifty
// bring one.
TEST(PublisherStates, ManyOnlinesBringTheDiscoveryOnceAgain) {
  MosquittoBroker broker;
  MqttTestClient homeAssistant(broker.Port());
  homeAssistant.Subscribe("homeassistant/+/+/+/config");
  homeAssistant.Subscribe(AvailabilityTopic());
  PublisherOptions options = OptionsFor(broker);
  options.remoteOutputs = true;
  // Longer than the test: no verdict rests on how fast it runs.
  options.discoveryResendInterval = std::chrono::hours{1};
  MqttPublisher publisher(options);
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  // 3 sensors and 4 switches.
  homeAssistant.WaitUntil([](const auto& all) { return ConfigCount(all) >= 7; });
  for (int i = 0; i < 50; ++i) homeAssistant.Publish("homeassistant/status", "online");
  homeAssistant.WaitUntil([](const auto& all) { return ConfigCount(all) >= 14; });
  // Taken after the fifty: they have all been read by then.
  homeAssistant.Publish("volmira/bench-2/out1/set", "ON");
  ASSERT_TRUE(Eventually([&] { return publisher.TakeOutputChanges().has_value(); }));
  publisher.Stop();
  // "offline" is the publisher's last message: everything before it is here.
  const std::vector<ReceivedMessage> all = homeAssistant.WaitUntil([](const auto& received) {
    return !received.empty() && received.back().payload == "offline";
  });
  EXPECT_EQ(ConfigCount(all), 14u);
}

// A broker that acknowledges nothing: Home Assistant's "online" brings the
// discovery messages again only once those sent before are acknowledged, so
// a repeated one costs no memory while the broker holds back.
TEST(PublisherStates, DiscoveryIsSentAgainOnlyWithinTheBound) {
  WithholdingBroker broker;
  PublisherOptions options;
  options.url = broker.Url();
  options.name = "bench-2";
  options.remoteOutputs = true;
  options.queueSize = 8;  // 7 discovery messages fit once, not twice
  options.discoveryResendInterval = std::chrono::hours{1};
  MqttPublisher publisher(options);
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  // The discovery messages, not the empty ones that clear the value sensors
  // of a run with a setup.
  const auto configs = [](const std::vector<BrokerPublish>& all) {
    return std::count_if(all.begin(), all.end(), [](const BrokerPublish& p) {
      return p.topic.ends_with("/config") && !p.payload.empty();
    });
  };
  const auto stateArrived = [&](int n) {
    publisher.Publish(NumberedRow(n));
    return broker.WaitUntil([n](const std::vector<BrokerPublish>& all) {
      return std::any_of(all.begin(), all.end(), [n](const BrokerPublish& p) {
        return p.topic == StateTopic() &&
               p.payload.find("\"row " + std::to_string(n) + "\"") != std::string::npos;
      });
    });
  };
  EXPECT_EQ(configs(broker.WaitUntil([&](const auto& all) { return configs(all) >= 7; })), 7);

  for (int i = 0; i < 50; ++i) broker.Send("homeassistant/status", "online");
  broker.Send("volmira/bench-2/out1/set", "ON");
  ASSERT_TRUE(Eventually([&] { return publisher.TakeOutputChanges().has_value(); }));
  // Handed over after the loop that read the fifty: a re-send would be here.
  EXPECT_EQ(configs(stateArrived(1)), 7);

  broker.AcknowledgeAll();
  EXPECT_EQ(configs(broker.WaitUntil([&](const auto& all) { return configs(all) >= 14; })), 14);
  EXPECT_EQ(configs(stateArrived(2)), 14);
}

}  // namespace
}  // namespace volmira::mqtt
