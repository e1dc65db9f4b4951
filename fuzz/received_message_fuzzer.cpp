// What arrives from the broker, on any topic and payload: a command is taken
// only as one of the four exact words on its own topic and never retained,
// anything else on a command topic is told on one line naming the topic, a
// retained alarm state or binary sensor config is cleared exactly when its
// alarm is not this run's "Fan_on", and nothing else asks for anything.
//
// The input: a byte of flags (1 retained, 2 discovery, 4 remote outputs),
// then the topic, a NUL, the payload (a topic holds no NUL in MQTT).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "mqtt/received_message.h"

namespace {

using volmira::mqtt::ReceivedAction;

[[noreturn]] void Fail(const char* what, std::string_view topic, std::string_view payload) {
  std::fprintf(stderr, "%s for the topic '%.*s' and the payload (%zu bytes) '%.*s'\n", what,
               static_cast<int>(topic.size()), topic.data(), payload.size(),
               static_cast<int>(payload.size()), payload.data());
  std::abort();
}

bool IsCommandWord(std::string_view payload) {
  return payload == "ON" || payload == "OFF" || payload == "1" || payload == "0";
}

std::vector<std::string_view> Levels(std::string_view topic) {
  std::vector<std::string_view> levels;
  std::size_t start = 0;
  for (std::size_t slash = topic.find('/'); slash != std::string_view::npos;
       slash = topic.find('/', start)) {
    levels.push_back(topic.substr(start, slash - start));
    start = slash + 1;
  }
  levels.push_back(topic.substr(start));
  return levels;
}

// The topic of an alarm other than "Fan_on": its state, or with discovery
// its binary sensor's config.
bool IsOtherAlarmTopic(std::string_view topic, bool discovery) {
  const std::vector<std::string_view> levels = Levels(topic);
  const auto other = [](std::string_view id) { return !id.empty() && id != "Fan_on"; };
  if (levels.size() == 4 && levels[0] == "volmira" && levels[1] == "bench-2" &&
      levels[2] == "alarm") {
    return other(levels[3]);
  }
  return discovery && levels.size() == 5 && levels[0] == "homeassistant" &&
         levels[1] == "binary_sensor" && levels[2] == "volmira_bench-2" &&
         levels[3].starts_with("alarm_") && levels[4] == "config" && other(levels[3].substr(6));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer's bytes
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view topic = rest.substr(0, nul);
  const std::string_view payload =
      nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  const volmira::mqtt::SubscribedTopics subscribed{
      volmira::mqtt::TopicNames{"volmira", "homeassistant", "bench-2"},
      (flags & 2) != 0,
      (flags & 4) != 0,
      {"Fan_on"}};
  const bool retained = (flags & 1) != 0;
  const ReceivedAction action = volmira::mqtt::ReadReceived(subscribed, {topic, payload, retained});

  int commandOutput = 0;
  for (int output = 1; output <= volmira::mqtt::kOutputCount; ++output) {
    if (topic == subscribed.topics.OutputCommand(output)) commandOutput = output;
  }
  const bool onCommandTopic = commandOutput != 0 && subscribed.remoteOutputs;
  const bool staleAlarm =
      retained && !payload.empty() && IsOtherAlarmTopic(topic, subscribed.discovery);
  if ((action.kind == ReceivedAction::Kind::kStaleAlarm) != staleAlarm) {
    Fail(staleAlarm ? "an old alarm's topic kept" : "a topic cleared as an old alarm's", topic,
         payload);
  }
  switch (action.kind) {
    case ReceivedAction::Kind::kStaleAlarm:
      if (action.output != 0 || !action.problem.empty())
        Fail("an old alarm's words", topic, payload);
      break;
    case ReceivedAction::Kind::kNothing:
      if (onCommandTopic) Fail("a command topic's message went unseen", topic, payload);
      if (!action.problem.empty()) Fail("words for nothing", topic, payload);
      break;
    case ReceivedAction::Kind::kDiscovery:
      if (!subscribed.discovery || retained || topic != "homeassistant/status" ||
          payload != "online") {
        Fail("discovery asked by another message", topic, payload);
      }
      break;
    case ReceivedAction::Kind::kOutput:
      if (!onCommandTopic || action.output != commandOutput || retained ||
          !IsCommandWord(payload) || action.on != (payload == "ON" || payload == "1") ||
          !action.problem.empty()) {
        Fail("an output switched by what is not its command", topic, payload);
      }
      break;
    case ReceivedAction::Kind::kJunkCommand:
    case ReceivedAction::Kind::kRetainedCommand: {
      const bool junk = action.kind == ReceivedAction::Kind::kJunkCommand;
      if (!onCommandTopic || action.output != commandOutput || retained == junk ||
          (junk && IsCommandWord(payload))) {
        Fail("a command refused for no reason", topic, payload);
      }
      if (action.problem.find(topic) == std::string::npos) {
        Fail("the words do not name the topic", topic, payload);
      }
      for (const char c : action.problem) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
          Fail("the words are not one line of text", topic, payload);
        }
      }
      break;
    }
  }
  return 0;
}
