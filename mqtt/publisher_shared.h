#pragma once

// What the caller's side of MqttPublisher and its thread share. Everything
// here but `wake` is guarded by `mutex`; the thread holds it only for quick
// hand-overs, never across a call into libmosquitto, so the record loop never
// waits on the network.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

#include "exchange/report.h"
#include "mqtt/alarm_states.h"
#include "mqtt/broker_url.h"
#include "mqtt/publisher_options.h"
#include "mqtt/state_queue.h"
#include "posix/unique_fd.h"

namespace volmira::mqtt {

// The options once checked, as the thread uses them.
struct SessionConfig {
  PublisherOptions options;
  BrokerUrl broker;
  TopicNames topics;
  ProblemCallback problems;
};

// The options checked and made ready for a session. Throws
// PublisherConfigError with what cannot work.
SessionConfig CheckedConfig(PublisherOptions options, ProblemCallback problems);

// kFailed once the caller stopped waiting: a failure after that is no
// longer the first one.
enum class FirstConnection { kWaiting, kConnected, kFailed };

struct PublisherShared {
  PublisherShared(std::size_t queueSize, std::size_t alarmCount);

  // Interrupts the thread's wait, whether for the network or for a retry.
  void Wake() const;
  // Empties the wake-up counter; the thread calls it after each wait.
  void ClearWake() const;
  int WakeFd() const { return wake_.Get(); }

  mutable std::mutex mutex;
  std::condition_variable firstChanged;
  StateQueue queue;
  AlarmStates alarms;
  OutputCommands commands{};
  bool haveCommands = false;
  std::optional<OutputBits> outputs;
  bool outputsChanged = false;
  bool stop = false;
  bool connected = false;
  std::size_t unacknowledged = 0;  // states and alarm states
  FirstConnection first = FirstConnection::kWaiting;
  std::string firstError;
  bool firstLasting = false;  // the thread stopped: trying again cannot help
  // What ended publishing after the first connection (a refused login, a
  // certificate that did not verify); empty while it goes on.
  std::string gaveUp;

 private:
  UniqueFd wake_;
};

// The thread's whole life: connects, sends, retries until `shared.stop`.
// With `firstAwaited` the first failure is told in `shared.firstError`
// rather than reported, and ends the thread when trying again cannot help.
void RunSession(const SessionConfig& config, PublisherShared& shared, bool firstAwaited);

}  // namespace volmira::mqtt
