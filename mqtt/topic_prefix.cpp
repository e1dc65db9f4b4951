#include "mqtt/topic_prefix.h"

#include <mosquitto.h>

#include <algorithm>

namespace volmira::mqtt {

std::string TopicPrefixProblem(std::string_view prefix) {
  if (prefix.empty()) return "must not be empty";
  if (prefix.size() > kLongestTopicPrefix) {
    return "is longer than " + std::to_string(kLongestTopicPrefix) + " bytes";
  }
  if (std::any_of(prefix.begin(), prefix.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "holds a control character";
  }
  // libmosquitto's own check, the one its publish makes: it refuses the C1
  // controls and non-characters too.
  if (mosquitto_validate_utf8(prefix.data(), static_cast<int>(prefix.size())) != MOSQ_ERR_SUCCESS) {
    return "is not UTF-8 text";
  }
  if (prefix.find_first_of("+#") != std::string_view::npos) return "holds + or #, MQTT's wildcards";
  // Legal in MQTT, but every command line that names the topic would have
  // to quote it, and a trailing one is not seen.
  if (prefix.find(' ') != std::string_view::npos) return "holds a space";
  if (prefix.front() == '$') return "starts with $, which brokers keep for their own topics";
  if (prefix.front() == '/' || prefix.back() == '/' ||
      prefix.find("//") != std::string_view::npos) {
    return "has an empty level: a / at either end, or //";
  }
  return {};
}

}  // namespace volmira::mqtt
