#pragma once

// What MqttPublisher is set up with, and the commands it hands back: shared
// by the publisher and the thread it starts.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "mqtt/topics.h"
#include "setup/setup.h"

namespace volmira::mqtt {

struct PublisherOptions {
  std::string url;   // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
  std::string name;  // see device_name.h; the client id is "volmira_<name>"
  std::string topicPrefix = "volmira";
  std::string discoveryPrefix = "homeassistant";
  bool discovery = true;
  bool remoteOutputs = false;
  int qos = 1;  // 0 or 1
  // Read by the caller from a file or the environment, never taken from
  // the command line where every user of the machine could read them.
  std::string username;
  std::string password;
  std::string caFile;    // mqtts: the CA to verify the broker by; empty: the system's
  std::string certFile;  // a client certificate, with keyFile
  std::string keyFile;
  std::size_t queueSize = 64;  // states waiting, and states sent but not acknowledged
  // Home Assistant's "online" is answered with the discovery messages again
  // at most once per connection and per this time, and only while they fit
  // in queueSize with the messages not yet acknowledged: a client repeating
  // it, or a broker withholding acknowledgements, costs no more than that.
  std::chrono::milliseconds discoveryResendInterval{10000};
  std::chrono::milliseconds firstRetryDelay{1000};  // doubles after each failure
  std::chrono::milliseconds longestRetryDelay{30000};
  // The inputs' names, units and values; none without a setup.
  std::shared_ptr<const setup::Setup> setup = nullptr;
};

// Options that cannot work: a bad URL or name, a qos other than 0 or 1, TLS
// files for a plain connection or files that cannot be read. what() says
// which, in English.
class PublisherConfigError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// An output the broker asked to switch, by the board's numbering from 1:
// element 0 is out1. Empty for an output nobody asked about: the publisher
// does not know the board's outputs, only what was asked.
using OutputCommands = std::array<std::optional<bool>, kOutputCount>;

// Told from the publisher's thread, in English: a connection lost or failing
// (once per change, not at every retry), connected again, a command payload
// that is not ON/OFF/1/0 or a retained command (once per topic), a
// subscription the broker refused (once per topic), a message libmosquitto
// would not send (once per kind of error).
using ProblemCallback = std::function<void(const std::string&)>;

}  // namespace volmira::mqtt
