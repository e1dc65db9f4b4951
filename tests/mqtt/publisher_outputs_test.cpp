// Output commands from the broker, and the outputs' states sent back.

#include "publisher_fixture.h"

namespace volmira::mqtt {
namespace {

using test::MosquittoBroker;
using test::MqttTestClient;
using test::ReceivedMessage;

// The commands taken until `done` holds for them, merged as a record loop
// would apply them one take after another.
OutputCommands TakeUntil(MqttPublisher& publisher,
                         const std::function<bool(const OutputCommands&)>& done) {
  OutputCommands merged{};
  Eventually([&] {
    if (const std::optional<OutputCommands> taken = publisher.TakeOutputChanges()) {
      for (std::size_t i = 0; i < merged.size(); ++i) {
        if ((*taken)[i]) merged[i] = (*taken)[i];
      }
    }
    return done(merged);
  });
  return merged;
}

// How mosquitto logs the publisher's subscription: "<client id> <qos> <topic>".
constexpr const char* kOut1Subscription = "volmira_bench-2 1 volmira/bench-2/out1/set";

class PublisherOutputs : public ::testing::Test {
 protected:
  MqttPublisher& Connect(bool remoteOutputs) {
    PublisherOptions options = OptionsFor(broker_);
    options.remoteOutputs = remoteOutputs;
    publisher_.emplace(options, problems_.Callback());
    EXPECT_EQ(publisher_->ConnectFirst(), std::nullopt);
    return *publisher_;
  }

  MosquittoBroker broker_;
  MqttTestClient controller_{broker_.Port()};
  ProblemLog problems_;
  std::optional<MqttPublisher> publisher_;
};

TEST_F(PublisherOutputs, CommandsReachTheCallerAndAppliedStatesGoBack) {
  MqttPublisher& publisher = Connect(true);
  controller_.Subscribe("volmira/bench-2/+");
  controller_.Publish("volmira/bench-2/out1/set", "ON");
  controller_.Publish("volmira/bench-2/out3/set", "1");
  controller_.Publish("volmira/bench-2/out3/set", "OFF");  // the latest wins
  const OutputCommands commands =
      TakeUntil(publisher, [](const OutputCommands& c) { return c[0] && c[2] && *c[2] == false; });
  EXPECT_EQ(commands, (OutputCommands{true, std::nullopt, false, std::nullopt}));
  EXPECT_NE(broker_.Log().find(kOut1Subscription), std::string::npos) << broker_.Log();

  publisher.OutputsApplied(OutputBits::OfByte(0b1001));  // out1 and out4
  const auto isOutput = [](const ReceivedMessage& m) {
    return m.topic.find("/out") != std::string::npos;
  };
  const std::vector<ReceivedMessage> all = controller_.WaitUntil([&](const auto& received) {
    return std::count_if(received.begin(), received.end(), isOutput) >= 4;
  });
  std::vector<std::string> seen;
  for (const ReceivedMessage& m : all) {
    if (isOutput(m)) seen.push_back(m.topic + "=" + m.payload);
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"volmira/bench-2/out1=ON", "volmira/bench-2/out2=OFF",
                                      "volmira/bench-2/out3=OFF", "volmira/bench-2/out4=ON"}));
}

TEST_F(PublisherOutputs, OtherPayloadsAndTopicsChangeNothingAndJunkIsToldOnce) {
  MqttPublisher& publisher = Connect(true);
  controller_.Publish("volmira/bench-2/out2/set", "maybe");
  controller_.Publish("volmira/bench-2/out2/set", "maybe");
  controller_.Publish("volmira/bench-2/out4/set", "on");
  controller_.Publish("volmira/bench-2/out5/set", "ON");
  controller_.Publish("volmira/bench-2/out1", "ON");
  controller_.Publish("volmira/other/out1/set", "ON");
  // Sent last, so that once it arrives all the above have been seen.
  controller_.Publish("volmira/bench-2/out2/set", "0");
  const OutputCommands commands =
      TakeUntil(publisher, [](const OutputCommands& c) { return c[1].has_value(); });
  EXPECT_EQ(commands, (OutputCommands{std::nullopt, false, std::nullopt, std::nullopt}));
  EXPECT_EQ(problems_.Texts(),
            (std::vector<std::string>{
                "MQTT: ignored \"maybe\" on volmira/bench-2/out2/set: only ON, OFF, 1 or 0 switch "
                "an output",
                "MQTT: ignored \"on\" on volmira/bench-2/out4/set: only ON, OFF, 1 or 0 switch an "
                "output"}));
}

TEST_F(PublisherOutputs, WithoutRemoteOutputsNothingIsSubscribedNorAnnounced) {
  controller_.Subscribe("homeassistant/#");
  MqttPublisher& publisher = Connect(false);
  controller_.Publish("volmira/bench-2/out1/set", "ON");
  // Answered with the discovery messages: once they come back, the command
  // above has reached the publisher if it was subscribed.
  controller_.Publish("homeassistant/status", "online");
  const std::vector<ReceivedMessage> seen = controller_.WaitUntil([](const auto& all) {
    return std::count_if(all.begin(), all.end(), [](const auto& m) {
             return m.topic.ends_with("/config") && !m.payload.empty();
           }) >= 6;
  });
  EXPECT_EQ(publisher.TakeOutputChanges(), std::nullopt);
  // The switches' topics get only the empty messages that clear them.
  for (const ReceivedMessage& message : seen) {
    if (message.topic.find("/switch/") != std::string::npos) {
      EXPECT_EQ(message.payload, "") << message.topic;
    }
  }
  EXPECT_EQ(broker_.Log().find(kOut1Subscription), std::string::npos) << broker_.Log();
}

TEST_F(PublisherOutputs, ARunWithoutRemoteOutputsClearsTheSwitchesOfAnEarlierOne) {
  const std::string switches = "homeassistant/switch/volmira_bench-2/+/config";
  controller_.Subscribe(switches);
  const auto countSwitches = [&](bool empty) {
    return [empty](const std::vector<ReceivedMessage>& all) {
      return std::count_if(all.begin(), all.end(),
                           [&](const auto& m) { return m.payload.empty() == empty; }) >= 4;
    };
  };
  Connect(true);
  ASSERT_TRUE(countSwitches(false)(controller_.WaitUntil(countSwitches(false))));
  publisher_.reset();
  Connect(false);
  ASSERT_TRUE(countSwitches(true)(controller_.WaitUntil(countSwitches(true))));

  std::vector<std::string> left;
  for (const ReceivedMessage& message :
       test::RetainedNow(broker_.Port(), "homeassistant/#", "homeassistant/test/marker")) {
    left.push_back(message.topic);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{
                      "homeassistant/sensor/volmira_bench-2/in1/config",
                      "homeassistant/sensor/volmira_bench-2/in2/config",
                      "homeassistant/sensor/volmira_bench-2/status/config",
                  }));
}

// A command left retained (by a dashboard, or `mosquitto_pub -r`) would
// switch its output at every connection of every later run, whatever was
// asked since: it is said, once, and not taken, also after a reconnection.
TEST(PublisherRetainedCommands, AreIgnoredAndToldOnceWithHowToClearThem) {
  MosquittoBroker broker(test::BrokerSetup{.persistence = true});
  MqttTestClient dashboard(broker.Port());
  dashboard.Publish("volmira/bench-2/out1/set", "ON", true);
  ProblemLog problems;
  PublisherOptions options = OptionsFor(broker);
  options.remoteOutputs = true;
  MqttPublisher publisher(options, problems.Callback());
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  const std::string told =
      "MQTT: ignored the retained command \"ON\" on volmira/bench-2/out1/set: only a command "
      "sent while connected switches an output; `mosquitto_pub -r -n -t "
      "volmira/bench-2/out1/set` clears it";
  // Retained messages come before the confirmation of their subscription,
  // which ConnectFirst() waits for.
  EXPECT_EQ(problems.Texts(), std::vector<std::string>{told});

  // Kept by the broker across its restart, sent again at the reconnection.
  broker.Stop();
  ASSERT_TRUE(Eventually([&] { return !publisher.Connected(); }));
  broker.Start();
  ASSERT_TRUE(Eventually([&] { return publisher.Connected(); }));
  // A command sent while connected is taken; it comes after the retained
  // one, so once it is here the retained one has been seen.
  MqttTestClient homeAssistant(broker.Port());
  homeAssistant.Publish("volmira/bench-2/out2/set", "ON");
  const OutputCommands commands =
      TakeUntil(publisher, [](const OutputCommands& c) { return c[1].has_value(); });
  EXPECT_EQ(commands, (OutputCommands{std::nullopt, true, std::nullopt, std::nullopt}));
  std::vector<std::string> texts = problems.Texts();
  std::erase_if(texts,
                [](const std::string& text) { return text.find("retained") == std::string::npos; });
  EXPECT_EQ(texts, std::vector<std::string>{told});
}

// A broker whose access rules refuse the command topic: the recorder runs on,
// and says once why its outputs cannot be switched from the broker.
TEST(PublisherRefusedSubscription, IsToldOnce) {
  MosquittoBroker broker(
      test::BrokerSetup{.deniedTopics = {"homeassistant/status", "volmira/bench-2/out3/set",
                                         "volmira/bench-2/alarm/+"}});
  ProblemLog problems;
  PublisherOptions options = OptionsFor(broker);
  options.remoteOutputs = true;
  MqttPublisher publisher(options, problems.Callback());
  ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
  // In the order of the subscriptions.
  const std::vector<std::string> told{
      "MQTT: the alarms of earlier runs will not be cleared: the broker refused the subscription "
      "to volmira/bench-2/alarm/+",
      "MQTT: Home Assistant's restarts will not bring the discovery messages again: the broker "
      "refused the subscription to homeassistant/status",
      "MQTT: remote outputs will not work: the broker refused the subscription to "
      "volmira/bench-2/out3/set"};
  // The refusal is the broker's answer to the subscription, which
  // ConnectFirst() waits for.
  EXPECT_EQ(problems.Texts(), told);

  broker.Kill();
  ASSERT_TRUE(Eventually([&] { return !publisher.Connected(); }));
  broker.Start();
  ASSERT_TRUE(Eventually([&] { return publisher.Connected(); }));
  std::vector<std::string> texts = problems.Texts();
  std::erase_if(texts, [](const std::string& text) {
    return text.find("refused the subscription") == std::string::npos;
  });
  EXPECT_EQ(texts, told);
}

}  // namespace
}  // namespace volmira::mqtt
