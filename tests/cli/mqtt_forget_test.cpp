// `volmira-cli mqtt forget` against a real mosquitto: it clears everything
// one board left retained and nothing of another's, lists what it cleared,
// and says when there was nothing to clear or no broker to reach.

#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "mqtt/publisher.h"
#include "setup/setup.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_test_client.h"

namespace volmira::cli {
namespace {

using test::MosquittoBroker;
using test::MqttTestClient;
using test::ReceivedMessage;

// Runs the forget command in this process through RunCli and judges it by its exit status, by what
// it wrote to two string streams and, where messages were stored, by what the broker still holds.
// A test stores retained messages first, through a plain client or a real publisher, then calls
// the fixture's Forget, which puts the command words in front before Arguments adds the program
// name. Topic lists are compared in sorted order, so the order of clearing does not matter.
QStringList Arguments(const std::vector<std::string>& arguments) {
  QStringList list{QStringLiteral("volmira-cli")};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return list;
}

// What a board called `name` may leave retained, a later version's topics
// and components included.
std::vector<std::string> RetainedTopicsOf(const std::string& prefix, const std::string& discovery,
                                          const std::string& name) {
  std::vector<std::string> topics{
      prefix + "/" + name + "/availability",
      prefix + "/" + name + "/out1",
      prefix + "/" + name + "/state",
      prefix + "/" + name + "/later/level",
      discovery + "/binary_sensor/volmira_" + name + "/later/config",
      discovery + "/sensor/volmira_" + name + "/in1/config",
      discovery + "/switch/volmira_" + name + "/out3/config",
  };
  // The list above starts with the topic prefix, but "homeassistant" sorts before "volmira" and
  // "ha" before "lab". Vectors compare by position, so this must match the order SortedLines
  // gives.
  std::sort(topics.begin(), topics.end());
  return topics;
}

// Empty output gives no lines, and a topic listed twice stays twice, so a repeated line fails the
// comparison.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

struct ForgetCase {
  bool tls;
  std::string prefix;
  std::string discovery;
};

class ForgetTest : public ::testing::TestWithParam<ForgetCase> {
 protected:
  // The streams gather over calls. GoogleTest makes a fresh fixture for each test, so a single
  // call per test sees only its own output.
  int Forget(std::vector<std::string> arguments) {
    CliEnvironment environment;
    environment.out = &out_;
    environment.err = &err_;
    arguments.insert(arguments.begin(), {"mqtt", "forget"});
    return RunCli(Arguments(arguments), environment);
  }

  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_P(ForgetTest, ClearsAllOneBoardLeftRetainedAndNothingOfAnother) {
  const ForgetCase& c = GetParam();
  MosquittoBroker broker({.tls = c.tls});
  MqttTestClient client(broker.Port());
  // "g10" begins with "g1": only whole topic levels may match.
  for (const std::string name : {"g1", "g10"}) {
    for (const std::string& topic : RetainedTopicsOf(c.prefix, c.discovery, name)) {
      // The payload must not be empty: in MQTT an empty retained message deletes the stored one,
      // which would leave nothing to clear.
      client.Publish(topic, "{\"from\":\"" + name + "\"}", true);
    }
  }
  // Published while the command gathers: not retained, so not cleared.
  std::atomic<bool> done = false;
  // The topic lies under g1's own prefix, so a command that went by the topic alone would list it
  // and fail the comparison below. The thread uses this test's locals by reference.
  std::thread live([&] {
    MqttTestClient publisher(broker.Port());
    while (!done) publisher.Publish(c.prefix + "/g1/live", "now");
  });

  std::vector<std::string> arguments{"--mqtt", c.tls ? broker.TlsUrl() : broker.Url(), "--name",
                                     "g1"};
  if (c.tls) arguments.insert(arguments.end(), {"--ca-file", broker.CaFile().string()});
  // Left out in the first case, whose topics are then found only if the command falls back to the
  // same prefixes by itself.
  if (c.prefix != "volmira") arguments.insert(arguments.end(), {"--topic-prefix", c.prefix});
  if (c.discovery != "homeassistant") {
    arguments.insert(arguments.end(), {"--discovery-prefix", c.discovery});
  }
  const int status = Forget(arguments);
  // Keep ASSERTs out of the stretch up to the join: one would return early, and destroying a
  // joinable std::thread terminates the program.
  done = true;
  live.join();

  EXPECT_EQ(status, 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  EXPECT_EQ(SortedLines(out_.str()), RetainedTopicsOf(c.prefix, c.discovery, "g1"));
  std::vector<std::string> left;
  // The filter # matches topics at every level except those starting with $, so the broker's own
  // $SYS topics stay out of the comparison.
  for (const ReceivedMessage& message : test::RetainedNow(broker.Port(), "#", "test/marker")) {
    left.push_back(message.topic);
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, RetainedTopicsOf(c.prefix, c.discovery, "g10"));
}

INSTANTIATE_TEST_SUITE_P(Brokers, ForgetTest,
                         ::testing::Values(ForgetCase{false, "volmira", "homeassistant"},
                                           ForgetCase{true, "lab", "ha"}),
                         [](const auto& info) { return info.param.tls ? "TlsPrefixes" : "Plain"; });

// What a recorder with alarms really left, rather than a list of ours: the
// alarms' states and their binary sensors go with the rest.
TEST_F(ForgetTest, ClearsTheAlarmsOfARecorderWithASetup) {
  MosquittoBroker broker;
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
  ASSERT_TRUE(loaded.setup) << loaded.errors.front();
  {
    mqtt::PublisherOptions options;
    options.url = broker.Url();
    options.name = "g1";
    options.setup = std::make_shared<const setup::Setup>(*loaded.setup);
    // Lives only in this block, so it is gone before the command runs and cannot publish anything
    // retained after the clearing.
    mqtt::MqttPublisher publisher(options);
    ASSERT_EQ(publisher.ConnectFirst(), std::nullopt);
    publisher.PublishAlarm(0, true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds{30};
    // A message still queued here could be missing from the command's list. The loop gives up
    // after 30 s, and the ASSERT below turns that into a failure.
    while (publisher.Pending() != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds{10});
    }
    ASSERT_EQ(publisher.Pending(), 0u);
  }

  EXPECT_EQ(Forget({"--mqtt", broker.Url(), "--name", "g1"}), 0) << err_.str();
  // A space in an alarm's name becomes an underscore: "Fan on" gives alarm/Fan_on. Both alarms
  // have a state here, although PublishAlarm was called for one.
  EXPECT_EQ(SortedLines(out_.str()),
            (std::vector<std::string>{
                "homeassistant/binary_sensor/volmira_g1/alarm_Board_gone/config",
                "homeassistant/binary_sensor/volmira_g1/alarm_Fan_on/config",
                "homeassistant/sensor/volmira_g1/in1/config",
                "homeassistant/sensor/volmira_g1/in1_value/config",
                "homeassistant/sensor/volmira_g1/in2/config",
                "homeassistant/sensor/volmira_g1/in2_value/config",
                "homeassistant/sensor/volmira_g1/status/config",
                "volmira/g1/alarm/Board_gone",
                "volmira/g1/alarm/Fan_on",
                "volmira/g1/availability",
            }));
  EXPECT_EQ(test::RetainedNow(broker.Port(), "#", "test/marker").size(), 0u);
}

TEST_F(ForgetTest, NothingToClearIsSaidAndIsNoFailure) {
  MosquittoBroker broker;
  MqttTestClient client(broker.Port());
  // Keeps the broker from being empty, so the command has to tell g10 from g1 to find nothing.
  client.Publish("volmira/g10/state", "{}", true);
  EXPECT_EQ(Forget({"--mqtt", broker.Url(), "--name", "g1"}), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "volmira-cli: mqtt forget: the broker at " + broker.Url() +
                            " holds nothing retained for g1\n");
}

TEST_F(ForgetTest, ABrokerThatCannotBeReachedFails) {
  const test::RefusingPort refusing;
  const std::string where = "127.0.0.1:" + std::to_string(refusing.Port());
  EXPECT_EQ(Forget({"--mqtt", "mqtt://" + where, "--name", "g1"}), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "volmira-cli: mqtt forget: the broker at " + where +
                            " refused the connection (is it running there?)\n");
}

}  // namespace
}  // namespace volmira::cli
