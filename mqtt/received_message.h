#pragma once

// What a message from the broker asks of the publisher: an output switched,
// the discovery messages again, or nothing, with the words to say about a
// command that cannot be taken. Pure, so that anything a broker or another
// client may send can be tried on it without a broker.

#include <string>
#include <string_view>
#include <vector>

#include "mqtt/topics.h"

namespace volmira::mqtt {

struct BrokerMessage {
  std::string_view topic;
  std::string_view payload;
  // Kept by the broker from before: a command left retained would switch
  // its output again at every connection, whatever happened since.
  bool retained = false;
};

struct SubscribedTopics {
  TopicNames topics;
  bool discovery = true;
  bool remoteOutputs = false;
  std::vector<std::string> alarmIds;  // the setup's; the others' topics are an earlier run's
};

struct ReceivedAction {
  enum class Kind {
    kNothing,          // not ours, or a discovery status other than "online"
    kDiscovery,        // Home Assistant started: send the discovery messages again
    kOutput,           // switch `output` to `on`
    kJunkCommand,      // a payload that is not a command; `problem` says so
    kRetainedCommand,  // a retained command, not taken; `problem` says how to clear it
    // The retained state or discovery config of an alarm this run does not
    // have, left by an earlier one: to be cleared, or Home Assistant keeps
    // showing it.
    kStaleAlarm
  };
  Kind kind = Kind::kNothing;
  int output = 0;  // from 1, for the command kinds
  bool on = false;
  std::string problem;  // in English, on one line, for the command kinds that are not taken

  friend bool operator==(const ReceivedAction&, const ReceivedAction&) = default;
};

ReceivedAction ReadReceived(const SubscribedTopics& subscribed, const BrokerMessage& message);

}  // namespace volmira::mqtt
