#pragma once

// `volmira-cli mqtt forget`: whatever a board left retained on the broker,
// its states and output states as well as its Home Assistant configs, found
// by subscribing and cleared with an empty retained message each. What is
// cleared is what the broker holds, not a list of ours, so topics that a
// later version adds go too.

#include <chrono>
#include <string>
#include <vector>

#include "mqtt/publisher_options.h"

namespace volmira::mqtt {

struct SweepTimes {
  // For the connection and for the broker's answer to the subscriptions.
  std::chrono::milliseconds connect{10000};
  // Gathering ends once no new retained message came for this long...
  std::chrono::milliseconds quiet{1000};
  // ...or after this long in all, whatever still comes.
  std::chrono::milliseconds gathering{30000};
  // For the broker's acknowledgement of every clearing.
  std::chrono::milliseconds acknowledgements{10000};
};

struct SweepResult {
  // The topics cleared and acknowledged, in the order the broker sent them.
  std::vector<std::string> cleared;
  // Empty when everything retained was found and cleared; otherwise what
  // went wrong, in English.
  std::string error;
};

// The topics swept: "<topicPrefix>/<name>/#" and the discovery configs of
// "volmira_<name>" under every component.
std::vector<std::string> SweptPatterns(const TopicNames& topics);

// Connects with `options` (its url, name, prefixes, login and TLS files;
// discovery, outputs and qos do not matter: clearings go with QoS 1) and
// sweeps. Throws PublisherConfigError for options that cannot work.
SweepResult ForgetRetained(PublisherOptions options, const SweepTimes& times = {});

}  // namespace volmira::mqtt
