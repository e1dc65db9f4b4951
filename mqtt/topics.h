#pragma once

// The topics of one board, all under "<topicPrefix>/<name>/", and those of
// Home Assistant's discovery. Kept in one place so that the publisher, the
// discovery messages and the README cannot disagree.

#include <string>

namespace volmira::mqtt {

inline constexpr int kOutputCount = 4;

struct TopicNames {
  std::string topicPrefix = "volmira";
  std::string discoveryPrefix = "homeassistant";
  std::string name;

  std::string Base() const { return topicPrefix + "/" + name; }
  std::string State() const { return Base() + "/state"; }
  std::string Availability() const { return Base() + "/availability"; }
  // `output` counts from 1, as the board's labels do.
  std::string OutputState(int output) const { return Base() + "/out" + std::to_string(output); }
  std::string OutputCommand(int output) const { return OutputState(output) + "/set"; }
  // `id` is the alarm's id from the setup, made for topics already.
  std::string AlarmState(const std::string& id) const { return Base() + "/alarm/" + id; }
  // Home Assistant says "online" here when it starts, and wants the
  // discovery messages again.
  std::string DiscoveryStatus() const { return discoveryPrefix + "/status"; }
  std::string DiscoveryConfig(const std::string& component, const std::string& object) const {
    return discoveryPrefix + "/" + component + "/volmira_" + name + "/" + object + "/config";
  }
};

}  // namespace volmira::mqtt
