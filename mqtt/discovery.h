#pragma once

// Home Assistant's MQTT discovery: retained config messages that make the
// board show up as a device with its inputs, its status and, when the
// outputs may be switched from the broker, four switches.

#include <string>
#include <vector>

#include "mqtt/topics.h"
#include "setup/setup.h"

namespace volmira::mqtt {

struct TopicMessage {
  std::string topic;
  std::string payload;

  friend bool operator==(const TopicMessage&, const TopicMessage&) = default;
};

// The config messages, to be published retained. With a setup, a value
// sensor per input ("in1_value", "in2_value") with the setup's name, unit,
// device class and decimals; the volts sensors then become diagnostic, and
// the switches take the outputs' names, and each alarm of the setup is a
// binary sensor ("alarm_<id>") of the problem class on its own state topic.
std::vector<TopicMessage> DiscoveryMessages(const TopicNames& topics, bool remoteOutputs,
                                            const setup::Setup* setup = nullptr);

// Every config topic this board may have used, switches and value sensors
// included, but not the alarms' binary sensors: their ids come from the
// setup of the run that made them, so a run finds them on the broker instead.
std::vector<std::string> DiscoveryTopicsToClear(const TopicNames& topics);

// The config topics of DiscoveryTopicsToClear that DiscoveryMessages does
// not send: cleared at each connection, so that the switches of an earlier
// run with remote outputs, or the value sensors of one with a setup, do not
// stay in Home Assistant, unusable.
std::vector<std::string> UnannouncedConfigTopics(const TopicNames& topics, bool remoteOutputs,
                                                 const setup::Setup* setup = nullptr);

// The status words a state can carry, as Home Assistant's enum options.
std::vector<std::string> StatusWords();

}  // namespace volmira::mqtt
