#include "mqtt/discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "tests/support/json_reader.h"

namespace volmira::mqtt {
namespace {

using test::JsonValue;

const TopicNames kTopics{"volmira", "homeassistant", "bench-2"};

std::vector<std::string> Topics(const std::vector<TopicMessage>& messages) {
  std::vector<std::string> topics;
  topics.reserve(messages.size());
  for (const TopicMessage& message : messages) topics.push_back(message.topic);
  return topics;
}

// "in1" of "homeassistant/sensor/volmira_bench-2/in1/config".
std::string ObjectOf(const std::string& topic) {
  const std::size_t end = topic.rfind('/');
  const std::size_t start = topic.rfind('/', end - 1) + 1;
  return topic.substr(start, end - start);
}

std::string Text(const JsonValue& object, const char* key) {
  const JsonValue* value = object.Find(key);
  return value && value->kind == JsonValue::Kind::kString ? value->text : "<missing>";
}

TEST(Discovery, AnnouncesInputsAndStatusAndSwitchesOnlyWhenAllowed) {
  EXPECT_EQ(Topics(DiscoveryMessages(kTopics, false)),
            (std::vector<std::string>{
                "homeassistant/sensor/volmira_bench-2/in1/config",
                "homeassistant/sensor/volmira_bench-2/in2/config",
                "homeassistant/sensor/volmira_bench-2/status/config",
            }));
  const std::vector<std::string> withSwitches{
      "homeassistant/sensor/volmira_bench-2/in1/config",
      "homeassistant/sensor/volmira_bench-2/in2/config",
      "homeassistant/sensor/volmira_bench-2/status/config",
      "homeassistant/switch/volmira_bench-2/out1/config",
      "homeassistant/switch/volmira_bench-2/out2/config",
      "homeassistant/switch/volmira_bench-2/out3/config",
      "homeassistant/switch/volmira_bench-2/out4/config",
  };
  EXPECT_EQ(Topics(DiscoveryMessages(kTopics, true)), withSwitches);
  // Clearing must reach the switches and the value sensors too, even once
  // remote outputs are off or there is no setup.
  const std::vector<std::string> everything{
      "homeassistant/sensor/volmira_bench-2/in1/config",
      "homeassistant/sensor/volmira_bench-2/in2/config",
      "homeassistant/sensor/volmira_bench-2/status/config",
      "homeassistant/sensor/volmira_bench-2/in1_value/config",
      "homeassistant/sensor/volmira_bench-2/in2_value/config",
      "homeassistant/switch/volmira_bench-2/out1/config",
      "homeassistant/switch/volmira_bench-2/out2/config",
      "homeassistant/switch/volmira_bench-2/out3/config",
      "homeassistant/switch/volmira_bench-2/out4/config",
  };
  EXPECT_EQ(DiscoveryTopicsToClear(kTopics), everything);
  const setup::Setup setup;
  EXPECT_EQ(Topics(DiscoveryMessages(kTopics, true, &setup)), everything);
  // What a run clears: the switches of an earlier one with remote outputs,
  // the value sensors of an earlier one with a setup.
  const std::vector<std::string> switches(everything.begin() + 5, everything.end());
  const std::vector<std::string> values(everything.begin() + 3, everything.begin() + 5);
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, false, &setup), switches);
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, true), values);
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, true, &setup), std::vector<std::string>{});
  std::vector<std::string> both = values;
  both.insert(both.end(), switches.begin(), switches.end());
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, false), both);
}

// A thermistor named and classed, and an input the setup leaves as it is.
setup::Setup BoilerSetup() {
  setup::Setup setup;
  setup.inputs[0].name = "Water temperature";
  setup.inputs[0].unit = "°C";
  setup.inputs[0].decimals = 1;
  setup.inputs[0].deviceClass = "temperature";
  setup.inputs[0].scaled = true;
  setup.inputs[1].unit = "";
  setup.outputs = {"Pump", "", "Valve \"B\"", ""};
  return setup;
}

// Each message one entity of the one device, with an id of its own.
void ExpectOneDevice(const std::vector<TopicMessage>& messages, std::size_t entities) {
  std::set<std::string> uniqueIds;
  std::optional<std::string> firstDevice;
  for (const TopicMessage& message : messages) {
    const std::optional<JsonValue> json = test::ParseJson(message.payload);
    ASSERT_TRUE(json) << message.payload;
    EXPECT_EQ(Text(*json, "unique_id"), "volmira_bench-2_" + ObjectOf(message.topic));
    uniqueIds.insert(Text(*json, "unique_id"));
    EXPECT_EQ(Text(*json, "availability_topic"), "volmira/bench-2/availability");
    EXPECT_EQ(Text(*json, "payload_available"), "online");
    EXPECT_EQ(Text(*json, "payload_not_available"), "offline");
    const JsonValue* device = json->Find("device");
    ASSERT_NE(device, nullptr) << message.payload;
    EXPECT_EQ(device->Keys(),
              (std::vector<std::string>{"identifiers", "name", "model", "sw_version"}));
    ASSERT_EQ(device->Find("identifiers")->items.size(), 1u);
    EXPECT_EQ(device->Find("identifiers")->items[0].text, "volmira_bench-2");
    EXPECT_EQ(Text(*device, "sw_version"), VOLMIRA_VERSION);
    const JsonValue* origin = json->Find("origin");
    ASSERT_NE(origin, nullptr) << message.payload;
    EXPECT_EQ(origin->Keys(), (std::vector<std::string>{"name", "sw_version"}));
    EXPECT_EQ(Text(*origin, "name"), "Volmira");
    EXPECT_EQ(Text(*origin, "sw_version"), VOLMIRA_VERSION);
    const std::string deviceText = Text(*device, "name") + "|" + Text(*device, "model");
    if (!firstDevice) firstDevice = deviceText;
    EXPECT_EQ(deviceText, *firstDevice);
  }
  EXPECT_EQ(uniqueIds.size(), entities);
}

TEST(Discovery, EveryEntityIsValidJsonOfOneDeviceWithItsOwnId) {
  const setup::Setup setup = BoilerSetup();
  {
    SCOPED_TRACE("without a setup");
    ExpectOneDevice(DiscoveryMessages(kTopics, true), 7);
  }
  SCOPED_TRACE("with a setup");
  ExpectOneDevice(DiscoveryMessages(kTopics, true, &setup), 9);
}

TEST(Discovery, SensorsReadTheStateTopic) {
  struct Expected {
    const char* deviceClass;
    const char* template_;
    bool volts;
    const char* category;
  };
  const std::map<std::string, Expected> expected{
      {"in1", {"voltage", "{{ value_json.in1_volts }}", true, "<missing>"}},
      {"in2", {"voltage", "{{ value_json.in2_volts }}", true, "<missing>"}},
      {"status", {"enum", "{{ value_json.status }}", false, "diagnostic"}},
  };
  for (const TopicMessage& message : DiscoveryMessages(kTopics, false)) {
    const std::optional<JsonValue> json = test::ParseJson(message.payload);
    ASSERT_TRUE(json);
    const std::string object =
        Text(*json, "unique_id").substr(std::string("volmira_bench-2_").size());
    const Expected& want = expected.at(object);
    EXPECT_EQ(Text(*json, "state_topic"), "volmira/bench-2/state");
    EXPECT_EQ(Text(*json, "device_class"), want.deviceClass);
    EXPECT_EQ(Text(*json, "value_template"), want.template_);
    EXPECT_EQ(Text(*json, "unit_of_measurement"), want.volts ? "V" : "<missing>");
    EXPECT_EQ(Text(*json, "state_class"), want.volts ? "measurement" : "<missing>");
    EXPECT_EQ(Text(*json, "entity_category"), want.category);
    const JsonValue* precision = json->Find("suggested_display_precision");
    if (want.volts) {
      ASSERT_NE(precision, nullptr) << message.payload;
      EXPECT_EQ(precision->kind, JsonValue::Kind::kNumber);
      EXPECT_EQ(precision->text, "2");
    } else {
      EXPECT_EQ(precision, nullptr) << message.payload;
    }
    if (!want.volts) {
      std::vector<std::string> options;
      for (const JsonValue& item : json->Find("options")->items) options.push_back(item.text);
      EXPECT_EQ(options, (std::vector<std::string>{"ok", "no-board", "no-answer", "stuck",
                                                   "bad-output", "late", "paused", "resumed"}));
    }
  }
}

TEST(Discovery, SwitchesCommandAndReportTheirOutput) {
  const std::vector<TopicMessage> messages = DiscoveryMessages(kTopics, true);
  for (std::size_t output = 1; output <= 4; ++output) {
    const std::optional<JsonValue> json = test::ParseJson(messages[2 + output].payload);
    ASSERT_TRUE(json);
    const std::string out = "out" + std::to_string(output);
    EXPECT_EQ(Text(*json, "unique_id"), "volmira_bench-2_" + out);
    EXPECT_EQ(Text(*json, "command_topic"), "volmira/bench-2/" + out + "/set");
    EXPECT_EQ(Text(*json, "state_topic"), "volmira/bench-2/" + out);
    EXPECT_EQ(Text(*json, "payload_on"), "ON");
    EXPECT_EQ(Text(*json, "payload_off"), "OFF");
  }
}

std::string Payload(const std::vector<TopicMessage>& messages, const std::string& object) {
  for (const TopicMessage& message : messages) {
    if (ObjectOf(message.topic) == object) return message.payload;
  }
  return "<none for " + object + ">";
}

// The part every entity of the board has, after its name and unique id.
constexpr const char* kCommon =
    "\"availability_topic\":\"volmira/bench-2/availability\",\"payload_available\":\"online\","
    "\"payload_not_available\":\"offline\",\"device\":{\"identifiers\":[\"volmira_bench-2\"],"
    "\"name\":\"Volmira bench-2\",\"model\":\"Volmira USB data-acquisition board\","
    "\"sw_version\":\"" VOLMIRA_VERSION
    "\"},\"origin\":{\"name\":\"Volmira\",\"sw_version\":\"" VOLMIRA_VERSION
    "\"},\"state_topic\":\"volmira/bench-2/state\",";

TEST(DiscoveryWithSetup, ValueSensorsAreNamedUnitedAndClassedAsTheSetupSays) {
  const setup::Setup setup = BoilerSetup();
  const std::vector<TopicMessage> messages = DiscoveryMessages(kTopics, false, &setup);
  EXPECT_EQ(
      Payload(messages, "in1_value"),
      std::string("{\"name\":\"Water temperature\",\"unique_id\":\"volmira_bench-2_in1_value\",") +
          kCommon +
          "\"value_template\":\"{{ value_json.in1_value }}\",\"device_class\":\"temperature\","
          "\"unit_of_measurement\":\"°C\",\"state_class\":\"measurement\","
          "\"suggested_display_precision\":1}");
  // No name, unit, class or decimals: none of those keys, and a name that
  // does not take the volts sensor's.
  EXPECT_EQ(
      Payload(messages, "in2_value"),
      std::string("{\"name\":\"Input 2 value\",\"unique_id\":\"volmira_bench-2_in2_value\",") +
          kCommon +
          "\"value_template\":\"{{ value_json.in2_value }}\",\"state_class\":\"measurement\"}");
  for (const TopicMessage& message : messages) EXPECT_TRUE(test::ParseJson(message.payload));
}

// Home Assistant keeps an entity's history by its unique id: the volts
// sensors keep theirs and all they said, and only move to the diagnostics.
TEST(DiscoveryWithSetup, VoltsSensorsKeepTheirIdsAndBecomeDiagnostic) {
  const setup::Setup setup = BoilerSetup();
  const std::vector<TopicMessage> without = DiscoveryMessages(kTopics, false);
  const std::vector<TopicMessage> with = DiscoveryMessages(kTopics, false, &setup);
  EXPECT_EQ(Payload(without, "in1"),
            std::string("{\"name\":\"Input 1\",\"unique_id\":\"volmira_bench-2_in1\",") + kCommon +
                "\"value_template\":\"{{ value_json.in1_volts }}\",\"device_class\":\"voltage\","
                "\"unit_of_measurement\":\"V\",\"state_class\":\"measurement\","
                "\"suggested_display_precision\":2}");
  for (const char* object : {"in1", "in2"}) {
    std::string diagnostic = Payload(without, object);
    diagnostic.insert(diagnostic.size() - 1, ",\"entity_category\":\"diagnostic\"");
    EXPECT_EQ(Payload(with, object), diagnostic);
  }
  EXPECT_EQ(Payload(with, "status"), Payload(without, "status"));
}

TEST(DiscoveryWithSetup, SwitchesTakeTheOutputsNamesWhereGiven) {
  const setup::Setup setup = BoilerSetup();
  const std::vector<TopicMessage> messages = DiscoveryMessages(kTopics, true, &setup);
  const std::pair<const char*, const char*> expected[] = {
      {"out1", "Pump"}, {"out2", "Output 2"}, {"out3", "Valve \"B\""}, {"out4", "Output 4"}};
  for (const auto& [object, name] : expected) {
    const std::optional<JsonValue> json = test::ParseJson(Payload(messages, object));
    ASSERT_TRUE(json) << object;
    EXPECT_EQ(Text(*json, "name"), name);
    EXPECT_EQ(Text(*json, "unique_id"), std::string("volmira_bench-2_") + object);
  }
}

// A board alarm, and an input alarm whose name has a space its topic id
// does not.
setup::Setup AlarmsSetup() {
  setup::Setup setup = BoilerSetup();
  setup::AlarmSetup hot;
  hot.name = "Fan on";
  hot.id = "Fan_on";
  setup::AlarmSetup gone;
  gone.name = "board-gone";
  gone.id = "board-gone";
  gone.condition = setup::AlarmCondition::kLost;
  setup.alarms = {hot, gone};
  return setup;
}

TEST(DiscoveryWithAlarms, EachAlarmIsAProblemOnItsOwnTopic) {
  const setup::Setup setup = AlarmsSetup();
  const std::vector<TopicMessage> messages = DiscoveryMessages(kTopics, false, &setup);
  EXPECT_EQ(Topics(messages),
            (std::vector<std::string>{
                "homeassistant/sensor/volmira_bench-2/in1/config",
                "homeassistant/sensor/volmira_bench-2/in2/config",
                "homeassistant/sensor/volmira_bench-2/status/config",
                "homeassistant/sensor/volmira_bench-2/in1_value/config",
                "homeassistant/sensor/volmira_bench-2/in2_value/config",
                "homeassistant/binary_sensor/volmira_bench-2/alarm_Fan_on/config",
                "homeassistant/binary_sensor/volmira_bench-2/alarm_board-gone/config",
            }));
  EXPECT_EQ(
      Payload(messages, "alarm_Fan_on"),
      "{\"name\":\"Fan on\",\"unique_id\":\"volmira_bench-2_alarm_Fan_on\","
      "\"availability_topic\":\"volmira/bench-2/availability\",\"payload_available\":\"online\","
      "\"payload_not_available\":\"offline\",\"device\":{\"identifiers\":[\"volmira_bench-2\"],"
      "\"name\":\"Volmira bench-2\",\"model\":\"Volmira USB data-acquisition board\","
      "\"sw_version\":\"" VOLMIRA_VERSION
      "\"},\"origin\":{\"name\":\"Volmira\",\"sw_version\":\"" VOLMIRA_VERSION
      "\"},\"state_topic\":\"volmira/bench-2/alarm/Fan_on\",\"device_class\":\"problem\","
      "\"payload_on\":\"ON\",\"payload_off\":\"OFF\"}");
  const std::optional<JsonValue> gone = test::ParseJson(Payload(messages, "alarm_board-gone"));
  ASSERT_TRUE(gone);
  EXPECT_EQ(Text(*gone, "name"), "board-gone");
  EXPECT_EQ(Text(*gone, "state_topic"), "volmira/bench-2/alarm/board-gone");
  ExpectOneDevice(DiscoveryMessages(kTopics, true, &setup), 11);
  // Not among the topics every run clears: a run knows only its own alarms.
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, true, &setup), std::vector<std::string>{});
}

}  // namespace
}  // namespace volmira::mqtt
