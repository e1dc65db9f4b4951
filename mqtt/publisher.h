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
#include <memory>
#include <optional>
#include <string>

#include "exchange/report.h"
#include "mqtt/publisher_options.h"
#include "recording/csv_format.h"

namespace volmira::mqtt {

static_assert(OutputBits::kCount == kOutputCount);

// Why the first connection was not made in time.
struct FirstFailure {
  std::string text;
  // The broker is down, refuses the connection, does not answer, or its name
  // cannot be looked up for now: the thread goes on trying as after Start().
  // False for what trying again cannot mend (a refused login, a broker
  // certificate that does not verify, a host name that does not exist): the
  // thread is stopped then.
  bool retrying = false;

  friend bool operator==(const FirstFailure&, const FirstFailure&) = default;
};

class MqttPublisher {
 public:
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
  // after Start(). Otherwise what went wrong, as it was not reported.
  std::optional<FirstFailure> ConnectFirst(std::chrono::milliseconds timeout = kFirstTimeout);
  // Starts the thread without waiting: it connects and retries on its own.
  void Start();
  // Says "offline", waits up to 2 s for that and for the states already
  // handed to the client to go out, disconnects and joins the thread.
  // Called by the destructor too.
  void Stop();

  // Queues the state; never blocks on the network. A full queue drops its
  // oldest state.
  void Publish(const CsvRow& row);
  // The alarm's state, for its retained "<prefix>/<name>/alarm/<id>" (ON or
  // OFF); `alarm` indexes the setup's alarms. Every alarm's OFF goes at the
  // first connection, and the latest states again after each reconnection.
  // Never blocks on the network, and is never dropped: an alarm keeps its
  // first change not yet sent and its latest state. Throws std::out_of_range
  // for an alarm the setup does not have.
  void PublishAlarm(std::size_t alarm, bool raised);
  std::uint64_t DroppedTotal() const;
  // States and alarm states queued or sent and not yet acknowledged.
  std::size_t Pending() const;
  // Connected, subscriptions confirmed.
  bool Connected() const;
  // After the first connection (or the wait for it), a refused login or a
  // certificate that does not verify is reported once and ends the thread:
  // its text then, and publishing is over. Empty while it goes on.
  std::optional<std::string> GaveUp() const;

  // The commands received since the last call, the latest per output;
  // empty when there were none. With remoteOutputs only.
  std::optional<OutputCommands> TakeOutputChanges();
  // The outputs as the board now has them, to be published retained on
  // "<prefix>/<name>/outN" (again after each reconnection). With
  // remoteOutputs only.
  void OutputsApplied(OutputBits outputs);

 private:
  class Impl;

  void Launch(bool firstAwaited);

  std::unique_ptr<Impl> impl_;
};

}  // namespace volmira::mqtt
