// A recorder with a setup: its values in the states, its value sensors in
// Home Assistant's discovery, and what a later run without one leaves.

#include <memory>

#include "publisher_fixture.h"
#include "setup/setup.h"
#include "tests/support/json_reader.h"

namespace volmira::mqtt {
namespace {

using test::MosquittoBroker;
using test::MqttTestClient;
using test::ReceivedMessage;

// Input 1 left in volts, input 2 a 0.5–4.5 V pressure sensor, as the loader
// makes them.
std::shared_ptr<const setup::Setup> PressureSetup() {
  // Only in2 has a table here, so input 1 shows what a setup gives an input it leaves out. The
  // points pair volts with bar: 0.5 V reads 0 and 4.5 V reads 10. The file name is only passed
  // along as text; nothing is read from disk.
  const setup::LoadResult loaded = setup::ParseSetup(R"([in2]
name = "Water pressure"
unit = "bar"
decimals = 2
device_class = "pressure"
points = [[0.5, 0], [4.5, 10]]
)",
                                                     "boiler.toml");
  // EXPECT and not ASSERT, as gtest's ASSERT macros return without a value and this function has
  // one to return. If parsing gives no setup, the null pointer makes the publisher run without
  // one, and the checks on values then fail too.
  EXPECT_EQ(loaded.errors, std::vector<std::string>{});
  return loaded.setup ? std::make_shared<const setup::Setup>(*loaded.setup) : nullptr;
}

// For input 2 this gives "homeassistant/sensor/volmira_bench-2/in2_value/config". The "_value"
// part keeps it apart from the volts sensor of the same input, whose topic has plain "in2".
std::string ValueConfigTopic(int input) {
  return "homeassistant/sensor/volmira_bench-2/in" + std::to_string(input) + "_value/config";
}

bool IsValueConfig(const ReceivedMessage& message) {
  return message.topic == ValueConfigTopic(1) || message.topic == ValueConfigTopic(2);
}

// How many value sensor configs have come, empty ones or the others.
auto ValueConfigs(bool empty) {
  // Makes a predicate for WaitUntil. The flag is captured by value because the lambda is used
  // after this function has returned. Messages are counted, not distinct topics; two are enough
  // because a run sends one for each input.
  return [empty](const std::vector<ReceivedMessage>& all) {
    return std::count_if(all.begin(), all.end(), [&](const ReceivedMessage& m) {
             // An empty retained payload is how MQTT deletes a retained message, so empty ones are
             // clearings and the others are announcements.
             return IsValueConfig(m) && m.payload.empty() == empty;
           }) >= 2;
  };
}

// Gives each test its own broker, so no retained message passes from one test to another. The
// publisher is left unmade until Connect, which lets a test subscribe first and choose the setup,
// and lets one test run two publishers in turn against the same broker.
class PublisherSetup : public ::testing::Test {
 protected:
  MqttPublisher& Connect(std::shared_ptr<const setup::Setup> setup) {
    PublisherOptions options = OptionsFor(broker_);
    options.setup = std::move(setup);
    // emplace destroys a publisher still held before it makes the new one, so two never share the
    // broker under one name. A reference returned by an earlier Connect is dead from here on.
    publisher_.emplace(options, problems_.Callback());
    EXPECT_EQ(publisher_->ConnectFirst(), std::nullopt);
    return *publisher_;
  }

  // The order of these members matters. The watcher needs the broker's port when it is made, and
  // members are destroyed in reverse, so the publisher goes first, while the broker still runs and
  // the log its callback writes to still exists.
  MosquittoBroker broker_;
  MqttTestClient watcher_{broker_.Port()};
  ProblemLog problems_;
  std::optional<MqttPublisher> publisher_;
};

TEST_F(PublisherSetup, StatesCarryTheValuesAsTheFileWritesThem) {
  // Subscribed before the publisher exists: the broker retains only the last state, so a later
  // subscriber could miss the first of the two.
  watcher_.Subscribe(StateTopic());
  MqttPublisher& publisher = Connect(PressureSetup());
  CsvRow read = NumberedRow(1);
  read.values = std::array<std::optional<double>, 2>{std::optional<double>{}, 1.25};
  CsvRow unread = NumberedRow(3);  // no answer: no values
  unread.values = std::array<std::optional<double>, 2>{};
  publisher.Publish(read);
  publisher.Publish(unread);
  const std::vector<ReceivedMessage> states = watcher_.WaitForCount(StateTopic(), 2);
  ASSERT_EQ(states.size(), 2u);
  // Only the tail is compared, which leaves out the time and the readings but pins the place of
  // the values: after the note and before the dropped count. An input without a value keeps its
  // key, as null.
  EXPECT_TRUE(states[0].payload.ends_with(
      "\"note\":\"row 1\",\"in1_value\":null,\"in2_value\":1.25,\"dropped\":0}"))
      << states[0].payload;
  EXPECT_TRUE(states[1].payload.ends_with(
      "\"note\":\"row 3\",\"in1_value\":null,\"in2_value\":null,\"dropped\":0}"))
      << states[1].payload;
}

TEST_F(PublisherSetup, WithoutASetupStatesHaveNoValues) {
  watcher_.Subscribe(StateTopic());
  MqttPublisher& publisher = Connect(nullptr);
  CsvRow row = NumberedRow(1);
  // The row has values all the same, so this shows that the publisher's setup decides whether the
  // keys appear, not the row.
  row.values = std::array<std::optional<double>, 2>{0.5, 1.25};
  publisher.Publish(row);
  const std::vector<ReceivedMessage> states = watcher_.WaitForCount(StateTopic(), 1);
  ASSERT_EQ(states.size(), 1u);
  EXPECT_TRUE(states[0].payload.ends_with("\"note\":\"row 1\",\"dropped\":0}"))
      << states[0].payload;
}

TEST_F(PublisherSetup, ValueSensorsAreAnnouncedAndTheVoltsOnesMadeDiagnostic) {
  watcher_.Subscribe("homeassistant/sensor/#");
  Connect(PressureSetup());
  const std::vector<ReceivedMessage> seen = watcher_.WaitUntil([](const auto& all) {
    return all.size() >= 5;  // in1, in2, status, in1_value, in2_value
  });
  std::map<std::string, test::JsonValue> configs;
  for (const ReceivedMessage& message : seen) {
    // An empty payload is not JSON, so a clearing message among those received would fail here as
    // well.
    const std::optional<test::JsonValue> json = test::ParseJson(message.payload);
    ASSERT_TRUE(json) << message.topic << ": " << message.payload;
    configs[json->Find("unique_id")->text] = *json;
  }
  // A key that is not there becomes "<missing>", so the failed comparison prints that instead of
  // following a null pointer.
  const auto text = [&](const char* id, const char* key) -> std::string {
    const test::JsonValue* value = configs[id].Find(key);
    return value ? value->text : "<missing>";
  };
  // With a setup the value sensors are the readings, and the volts sensors of both inputs step
  // back to diagnostic, even for input 1, which has no table of its own.
  EXPECT_EQ(text("volmira_bench-2_in1", "entity_category"), "diagnostic");
  EXPECT_EQ(text("volmira_bench-2_in2", "entity_category"), "diagnostic");
  EXPECT_EQ(text("volmira_bench-2_in2", "value_template"), "{{ value_json.in2_volts }}");
  EXPECT_EQ(text("volmira_bench-2_in1_value", "name"), "Input 1 value");
  EXPECT_EQ(text("volmira_bench-2_in1_value", "unit_of_measurement"), "V");
  EXPECT_EQ(text("volmira_bench-2_in2_value", "name"), "Water pressure");
  EXPECT_EQ(text("volmira_bench-2_in2_value", "unit_of_measurement"), "bar");
  EXPECT_EQ(text("volmira_bench-2_in2_value", "device_class"), "pressure");
  EXPECT_EQ(text("volmira_bench-2_in2_value", "suggested_display_precision"), "2");
  EXPECT_EQ(text("volmira_bench-2_in2_value", "value_template"), "{{ value_json.in2_value }}");
  EXPECT_EQ(problems_.Texts(), std::vector<std::string>{});
}

TEST_F(PublisherSetup, ARunWithoutASetupClearsTheValueSensorsOfAnEarlierOne) {
  watcher_.Subscribe("homeassistant/sensor/+/+/config");
  Connect(PressureSetup());
  // WaitUntil hands back the messages it has, so the predicate is run on them once more to turn a
  // wait that ended short into a failure. Without this the second run could start before there was
  // anything to clear.
  ASSERT_TRUE(ValueConfigs(false)(watcher_.WaitUntil(ValueConfigs(false))));
  publisher_.reset();
  Connect(nullptr);
  ASSERT_TRUE(ValueConfigs(true)(watcher_.WaitUntil(ValueConfigs(true))));

  std::vector<std::string> left;
  for (const ReceivedMessage& message :
       test::RetainedNow(broker_.Port(), "homeassistant/#", "homeassistant/test/marker")) {
    // Marks the topics whose config mentions "diagnostic", so one list of strings checks both
    // which configs are left and how they are classed. A cleared topic does not show up at all,
    // since the broker keeps no empty retained message.
    left.push_back(message.topic + (message.payload.find("diagnostic") != std::string::npos
                                        ? " (diagnostic)"
                                        : ""));
  }
  std::sort(left.begin(), left.end());
  // The volts sensors are the readings again.
  EXPECT_EQ(left, (std::vector<std::string>{
                      "homeassistant/sensor/volmira_bench-2/in1/config",
                      "homeassistant/sensor/volmira_bench-2/in2/config",
                      "homeassistant/sensor/volmira_bench-2/status/config (diagnostic)",
                  }));
}

// Said as the publisher is made, through its problems, once per input, with
// the file named; without discovery Home Assistant never sees the class.
TEST(PublisherDeviceClass, AMismatchIsToldWhenThePublisherIsMade) {
  auto setup = std::make_shared<setup::Setup>();
  setup->path = "/etc/volmira/record-bench.toml";
  // "degC" is not among the units the temperature class takes, while "bar" fits pressure, so
  // exactly one problem is expected although both inputs have a class.
  setup->inputs[0].unit = "degC";
  setup->inputs[0].deviceClass = "temperature";
  setup->inputs[1].unit = "bar";
  setup->inputs[1].deviceClass = "pressure";
  PublisherOptions options;
  // Nothing has to listen here, as ConnectFirst is not called: the check needs only the
  // constructor.
  options.url = "mqtt://127.0.0.1:1";
  options.name = "bench-2";
  options.setup = setup;
  ProblemLog problems;
  { const MqttPublisher publisher(options, problems.Callback()); }
  EXPECT_EQ(problems.Texts(),
            std::vector<std::string>{
                "MQTT: /etc/volmira/record-bench.toml: in1: the device class \"temperature\" does "
                "not take the unit \"degC\": Home Assistant will refuse the value sensor (it takes "
                "°C, °F, K)"});

  // The setup still holds the mismatch; only discovery changes, so the silence below comes from
  // that alone.
  options.discovery = false;
  ProblemLog quiet;
  { const MqttPublisher publisher(options, quiet.Callback()); }
  EXPECT_EQ(quiet.Texts(), std::vector<std::string>{});
}

}  // namespace
}  // namespace volmira::mqtt
