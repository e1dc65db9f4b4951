// What arrives from the broker, on any topic and payload: a command is taken
// only as one of the four exact words on its own topic and never retained,
// anything else on a command topic is told on one line naming the topic, and
// nothing else asks for anything.
//
// The input: a byte of flags (1 retained, 2 discovery, 4 remote outputs),
// then the topic, a NUL, the payload (a topic holds no NUL in MQTT).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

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
      volmira::mqtt::TopicNames{"volmira", "homeassistant", "bench-2"}, (flags & 2) != 0,
      (flags & 4) != 0};
  const bool retained = (flags & 1) != 0;
  const ReceivedAction action = volmira::mqtt::ReadReceived(subscribed, {topic, payload, retained});

  int commandOutput = 0;
  for (int output = 1; output <= volmira::mqtt::kOutputCount; ++output) {
    if (topic == subscribed.topics.OutputCommand(output)) commandOutput = output;
  }
  const bool onCommandTopic = commandOutput != 0 && subscribed.remoteOutputs;
  switch (action.kind) {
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
