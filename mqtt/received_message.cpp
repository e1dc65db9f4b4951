#include "mqtt/received_message.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mqtt/state_message.h"

namespace volmira::mqtt {

namespace {

constexpr std::size_t kShownPayloadLength = 40;

// The payload as a problem report can show it: short, on one line.
std::string Shown(std::string_view payload) {
  std::string text(payload.substr(0, kShownPayloadLength));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (payload.size() > kShownPayloadLength) text += "...";
  return text;
}

// The level of `topic` between `head` and `tail`, when it is one level.
std::optional<std::string_view> LevelBetween(std::string_view topic, std::string_view head,
                                             std::string_view tail) {
  if (topic.size() <= head.size() + tail.size() || !topic.starts_with(head) ||
      !topic.ends_with(tail)) {
    return std::nullopt;
  }
  const std::string_view level =
      topic.substr(head.size(), topic.size() - head.size() - tail.size());
  if (level.find('/') != std::string_view::npos) return std::nullopt;
  return level;
}

bool IsStaleAlarm(const SubscribedTopics& subscribed, std::string_view topic) {
  std::optional<std::string_view> id = LevelBetween(topic, subscribed.topics.AlarmState(""), "");
  if (!id && subscribed.discovery) {
    constexpr std::string_view kTail = "/config";
    const std::string config = subscribed.topics.DiscoveryConfig("binary_sensor", "alarm_");
    id = LevelBetween(topic, std::string_view(config).substr(0, config.size() - kTail.size()),
                      kTail);
  }
  return id && std::find(subscribed.alarmIds.begin(), subscribed.alarmIds.end(), *id) ==
                   subscribed.alarmIds.end();
}

}  // namespace

ReceivedAction ReadReceived(const SubscribedTopics& subscribed, const BrokerMessage& message) {
  using Kind = ReceivedAction::Kind;
  // An empty one is a clearing already; one not retained is this run's own,
  // or another client's news.
  if (message.retained && !message.payload.empty() && IsStaleAlarm(subscribed, message.topic)) {
    return {Kind::kStaleAlarm, 0, false, {}};
  }
  if (subscribed.discovery && message.topic == subscribed.topics.DiscoveryStatus()) {
    // A retained "online" is old news: the messages went out at the
    // connection that brought it.
    ReceivedAction action;
    if (message.payload == "online" && !message.retained) action.kind = Kind::kDiscovery;
    return action;
  }
  if (!subscribed.remoteOutputs) return {};
  for (int output = 1; output <= kOutputCount; ++output) {
    const std::string topic = subscribed.topics.OutputCommand(output);
    if (message.topic != topic) continue;
    if (message.retained) {
      std::string problem = "ignored the retained command \"" + Shown(message.payload) + "\" on ";
      problem += topic;
      problem += ": only a command sent while connected switches an output; ";
      problem += "`mosquitto_pub -r -n -t " + topic + "` clears it";
      return {Kind::kRetainedCommand, output, false, std::move(problem)};
    }
    if (const std::optional<bool> on = ParseOutputCommand(message.payload)) {
      return {Kind::kOutput, output, *on, {}};
    }
    return {Kind::kJunkCommand, output, false,
            "ignored \"" + Shown(message.payload) + "\" on " + topic +
                ": only ON, OFF, 1 or 0 switch an output"};
  }
  return {};
}

}  // namespace volmira::mqtt
