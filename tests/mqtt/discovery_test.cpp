#include "mqtt/discovery.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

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
  // Clearing must reach the switches too, even once remote outputs are off.
  EXPECT_EQ(DiscoveryTopicsToClear(kTopics), withSwitches);
  // What a run without remote outputs clears: an earlier run's switches.
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, false),
            (std::vector<std::string>{
                "homeassistant/switch/volmira_bench-2/out1/config",
                "homeassistant/switch/volmira_bench-2/out2/config",
                "homeassistant/switch/volmira_bench-2/out3/config",
                "homeassistant/switch/volmira_bench-2/out4/config",
            }));
  EXPECT_EQ(UnannouncedConfigTopics(kTopics, true), std::vector<std::string>{});
}

TEST(Discovery, EveryEntityIsValidJsonOfOneDeviceWithItsOwnId) {
  std::set<std::string> uniqueIds;
  std::optional<std::string> firstDevice;
  for (const TopicMessage& message : DiscoveryMessages(kTopics, true)) {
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
  EXPECT_EQ(uniqueIds.size(), 7u);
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

}  // namespace
}  // namespace volmira::mqtt
