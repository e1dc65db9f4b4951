#include "mqtt/discovery.h"

#include <algorithm>

#include "mqtt/json_writer.h"
#include "recording/csv_format.h"

namespace volmira::mqtt {

namespace {

constexpr const char* kModel = "Volmira USB data-acquisition board";

void WriteCommon(JsonWriter& json, const TopicNames& topics, const std::string& object,
                 const std::string& name) {
  json.Key("name").String(name);
  json.Key("unique_id").String("volmira_" + topics.name + "_" + object);
  json.Key("availability_topic").String(topics.Availability());
  json.Key("payload_available").String("online");
  json.Key("payload_not_available").String("offline");
  json.Key("device").BeginObject();
  json.Key("identifiers").BeginArray().String("volmira_" + topics.name).EndArray();
  json.Key("name").String("Volmira " + topics.name);
  json.Key("model").String(kModel);
  json.Key("sw_version").String(VOLMIRA_VERSION);
  json.EndObject();
  // Which program sent the config, for Home Assistant's logs; the project
  // has no support page to name with it yet.
  json.Key("origin").BeginObject();
  json.Key("name").String("Volmira");
  json.Key("sw_version").String(VOLMIRA_VERSION);
  json.EndObject();
}

TopicMessage InputSensor(const TopicNames& topics, int input) {
  const std::string object = "in" + std::to_string(input);
  JsonWriter json;
  json.BeginObject();
  WriteCommon(json, topics, object, "Input " + std::to_string(input));
  json.Key("state_topic").String(topics.State());
  json.Key("value_template").String("{{ value_json." + object + "_volts }}");
  json.Key("device_class").String("voltage");
  json.Key("unit_of_measurement").String("V");
  json.Key("state_class").String("measurement");
  // The inputs move in steps of 5 V / 255, about 0.02 V: two decimals show
  // each step and no more.
  json.Key("suggested_display_precision").Integer(2);
  json.EndObject();
  return {topics.DiscoveryConfig("sensor", object), json.Text()};
}

TopicMessage StatusSensor(const TopicNames& topics) {
  JsonWriter json;
  json.BeginObject();
  WriteCommon(json, topics, "status", "Status");
  json.Key("state_topic").String(topics.State());
  json.Key("value_template").String("{{ value_json.status }}");
  json.Key("device_class").String("enum");
  // How the runs went, not a reading: shown apart from the inputs.
  json.Key("entity_category").String("diagnostic");
  json.Key("options").BeginArray();
  for (const std::string& word : StatusWords()) json.String(word);
  json.EndArray();
  json.EndObject();
  return {topics.DiscoveryConfig("sensor", "status"), json.Text()};
}

TopicMessage OutputSwitch(const TopicNames& topics, int output) {
  const std::string object = "out" + std::to_string(output);
  JsonWriter json;
  json.BeginObject();
  WriteCommon(json, topics, object, "Output " + std::to_string(output));
  json.Key("command_topic").String(topics.OutputCommand(output));
  json.Key("state_topic").String(topics.OutputState(output));
  json.Key("payload_on").String("ON");
  json.Key("payload_off").String("OFF");
  json.EndObject();
  return {topics.DiscoveryConfig("switch", object), json.Text()};
}

}  // namespace

std::vector<std::string> StatusWords() {
  // Every word a row can carry, events included, as the file writes them.
  std::vector<std::string> words;
  for (int status = static_cast<int>(RecordedStatus::kOk);
       status <= static_cast<int>(RecordedStatus::kResumed); ++status) {
    words.emplace_back(RecordedStatusWord(static_cast<RecordedStatus>(status)));
  }
  return words;
}

std::vector<TopicMessage> DiscoveryMessages(const TopicNames& topics, bool remoteOutputs) {
  std::vector<TopicMessage> messages{InputSensor(topics, 1), InputSensor(topics, 2),
                                     StatusSensor(topics)};
  if (remoteOutputs) {
    for (int output = 1; output <= kOutputCount; ++output) {
      messages.push_back(OutputSwitch(topics, output));
    }
  }
  return messages;
}

std::vector<std::string> DiscoveryTopicsToClear(const TopicNames& topics) {
  std::vector<std::string> cleared;
  for (const TopicMessage& message : DiscoveryMessages(topics, true)) {
    cleared.push_back(message.topic);
  }
  return cleared;
}

std::vector<std::string> UnannouncedConfigTopics(const TopicNames& topics, bool remoteOutputs) {
  const std::vector<TopicMessage> announced = DiscoveryMessages(topics, remoteOutputs);
  std::vector<std::string> unannounced = DiscoveryTopicsToClear(topics);
  std::erase_if(unannounced, [&](const std::string& topic) {
    return std::any_of(announced.begin(), announced.end(),
                       [&](const TopicMessage& message) { return message.topic == topic; });
  });
  return unannounced;
}

}  // namespace volmira::mqtt
