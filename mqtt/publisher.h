#pragma once

// Sends the recorded states to an MQTT broker, for Home Assistant and
// anything else that listens, and optionally takes output commands back.
//
// The caller is a record loop with a few milliseconds to spare per row, so it
// never waits on the network: Publish() only puts the state into a bounded
// queue of ours. One thread of ours owns the libmosquitto client, connects,
// resolves names, sends, and reconnects by itself for as long as the
// publisher lives (libmosquitto's own loop_forever gives up for good on TLS,
// protocol and login errors, and its connect resolves names on the calling
// thread).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "mqtt/topics.h"
#include "recording/csv_format.h"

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
  std::chrono::milliseconds firstRetryDelay{1000};  // doubles after each failure
  std::chrono::milliseconds longestRetryDelay{30000};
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

class MqttPublisher {
 public:
  // Told from the publisher's thread, in English: a connection lost or
  // failing (once per change, not at every retry), connected again, a
  // command payload that is not ON/OFF/1/0 (once per topic).
  using ProblemCallback = std::function<void(const std::string&)>;
  static constexpr std::chrono::milliseconds kFirstTimeout{5000};

  // Throws PublisherConfigError. Nothing is connected until ConnectFirst()
  // or Start().
  explicit MqttPublisher(PublisherOptions options, ProblemCallback problems = {});
  ~MqttPublisher();
  MqttPublisher(const MqttPublisher&) = delete;
  MqttPublisher& operator=(const MqttPublisher&) = delete;

  // Starts the thread and waits, up to `timeout`, for its first connection
  // and the broker's confirmation of its subscriptions (commands sent
  // before that would be lost). Empty when connected: the thread goes on as
  // after Start(). Otherwise what went wrong, e.g. an unknown host, a refused
  // connection or login, a certificate that did not verify; the thread is
  // stopped again then.
  std::optional<std::string> ConnectFirst(std::chrono::milliseconds timeout = kFirstTimeout);
  // Starts the thread without waiting: it connects and retries on its own.
  void Start();
  // Says "offline", waits up to 2 s for that and for the states already
  // handed to the client to go out, disconnects and joins the thread.
  // Called by the destructor too.
  void Stop();

  // Queues the state; never blocks on the network. A full queue drops its
  // oldest state.
  void Publish(const CsvRow& row);
  std::uint64_t DroppedTotal() const;
  // States queued or sent and not yet acknowledged.
  std::size_t Pending() const;
  // Connected, subscriptions confirmed.
  bool Connected() const;

  // The commands received since the last call, the latest per output;
  // empty when there were none. With remoteOutputs only.
  std::optional<OutputCommands> TakeOutputChanges();
  // The outputs as the board now has them, to be published retained on
  // "<prefix>/<name>/outN" (again after each reconnection). With
  // remoteOutputs only.
  void OutputsApplied(const std::array<bool, kOutputCount>& outputs);

 private:
  class Impl;

  void Launch(bool firstAttemptOnly);

  std::unique_ptr<Impl> impl_;
};

}  // namespace volmira::mqtt
