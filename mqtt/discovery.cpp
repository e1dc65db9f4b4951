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

// Without a setup, the volts are the reading; with one, the values are, and
// the volts are what a fault is looked into with.
TopicMessage InputSensor(const TopicNames& topics, int input, bool diagnostic) {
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
  if (diagnostic) json.Key("entity_category").String("diagnostic");
  json.EndObject();
  return {topics.DiscoveryConfig("sensor", object), json.Text()};
}

TopicMessage ValueSensor(const TopicNames& topics, int input, const setup::InputSetup& setup) {
  const std::string object = "in" + std::to_string(input) + "_value";
  JsonWriter json;
  json.BeginObject();
  // "Input 1 value" rather than "Input 1": the volts sensor keeps that name.
  WriteCommon(json, topics, object,
              setup.name.empty() ? "Input " + std::to_string(input) + " value" : setup.name);
  json.Key("state_topic").String(topics.State());
  json.Key("value_template").String("{{ value_json." + object + " }}");
  if (!setup.deviceClass.empty()) json.Key("device_class").String(setup.deviceClass);
  if (!setup.unit.empty()) json.Key("unit_of_measurement").String(setup.unit);
  json.Key("state_class").String("measurement");
  if (setup.decimals) json.Key("suggested_display_precision").Integer(*setup.decimals);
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

TopicMessage OutputSwitch(const TopicNames& topics, int output, const std::string& name) {
  const std::string object = "out" + std::to_string(output);
  JsonWriter json;
  json.BeginObject();
  WriteCommon(json, topics, object, name.empty() ? "Output " + std::to_string(output) : name);
  json.Key("command_topic").String(topics.OutputCommand(output));
  json.Key("state_topic").String(topics.OutputState(output));
  json.Key("payload_on").String("ON");
  json.Key("payload_off").String("OFF");
  json.EndObject();
  return {topics.DiscoveryConfig("switch", object), json.Text()};
}

// A problem while raised; its state topic is its own, not the state's, so
// that it holds between rows and across a restart of Home Assistant.
TopicMessage AlarmSensor(const TopicNames& topics, const setup::AlarmSetup& alarm) {
  const std::string object = "alarm_" + alarm.id;
  JsonWriter json;
  json.BeginObject();
  WriteCommon(json, topics, object, alarm.name);
  json.Key("state_topic").String(topics.AlarmState(alarm.id));
  json.Key("device_class").String("problem");
  json.Key("payload_on").String("ON");
  json.Key("payload_off").String("OFF");
  json.EndObject();
  return {topics.DiscoveryConfig("binary_sensor", object), json.Text()};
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

std::vector<TopicMessage> DiscoveryMessages(const TopicNames& topics, bool remoteOutputs,
                                            const setup::Setup* setup) {
  const bool withValues = setup != nullptr;
  std::vector<TopicMessage> messages{InputSensor(topics, 1, withValues),
                                     InputSensor(topics, 2, withValues), StatusSensor(topics)};
  if (setup) {
    for (int input = 1; input <= 2; ++input) {
      messages.push_back(
          ValueSensor(topics, input, setup->inputs[static_cast<std::size_t>(input - 1)]));
    }
  }
  if (setup) {
    for (const setup::AlarmSetup& alarm : setup->alarms) {
      messages.push_back(AlarmSensor(topics, alarm));
    }
  }
  if (remoteOutputs) {
    for (int output = 1; output <= kOutputCount; ++output) {
      const std::string name =
          setup ? setup->outputs[static_cast<std::size_t>(output - 1)] : std::string();
      messages.push_back(OutputSwitch(topics, output, name));
    }
  }
  return messages;
}

std::vector<std::string> DiscoveryTopicsToClear(const TopicNames& topics) {
  // Any setup gives every topic a setup can: only the payloads depend on it.
  const setup::Setup anySetup;
  std::vector<std::string> cleared;
  for (const TopicMessage& message : DiscoveryMessages(topics, true, &anySetup)) {
    cleared.push_back(message.topic);
  }
  return cleared;
}

std::vector<std::string> UnannouncedConfigTopics(const TopicNames& topics, bool remoteOutputs,
                                                 const setup::Setup* setup) {
  const std::vector<TopicMessage> announced = DiscoveryMessages(topics, remoteOutputs, setup);
  std::vector<std::string> unannounced = DiscoveryTopicsToClear(topics);
  std::erase_if(unannounced, [&](const std::string& topic) {
    return std::any_of(announced.begin(), announced.end(),
                       [&](const TopicMessage& message) { return message.topic == topic; });
  });
  return unannounced;
}

}  // namespace volmira::mqtt
