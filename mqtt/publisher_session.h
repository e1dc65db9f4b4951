#pragma once

// The publisher's thread, as one object living on that thread: the only code
// that calls into libmosquitto, so the client needs no locking and the
// caller never meets the network. publisher_session.cpp connects and
// reconnects, publisher_messages.cpp sends and receives.

#include <mosquitto.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mqtt/connection_error.h"
#include "mqtt/mosquitto_client.h"
#include "mqtt/publish_errors.h"
#include "mqtt/publisher_shared.h"
#include "mqtt/received_message.h"

namespace volmira::mqtt {

class PublisherSession {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Phase { kIdle, kConnecting, kConnected };

  PublisherSession(const SessionConfig& config, PublisherShared& shared, bool firstAwaited)
      : config_(config),
        shared_(shared),
        firstAwaited_(firstAwaited),
        retryDelay_(config.options.firstRetryDelay) {}

  void Run();

 private:
  static PublisherSession& Of(void* self) { return *static_cast<PublisherSession*>(self); }
  static void OnConnect(mosquitto*, void* self, int code) { Of(self).Connected(code); }
  static void OnDisconnect(mosquitto*, void* self, int) {
    // Read first: libmosquitto leaves the socket's errno for the caller of
    // mosquitto_loop, and anything done here could overwrite it.
    const int error = errno;
    Of(self).Disconnected(error);
  }
  static void OnPublish(mosquitto*, void* self, int mid) { Of(self).Acknowledged(mid); }
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
    // One topic per SUBSCRIBE of ours; 0x80 is the broker's refusal.
    Of(self).Subscribed(mid, count > 0 && granted != nullptr && granted[0] == 0x80);
  }
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    Of(self).Received(*message);
  }
  static void OnLog(mosquitto*, void* self, int, const char* text) {
    PublisherSession& session = Of(self);
    const std::string_view line(text);
    if (line.starts_with("OpenSSL Error") && session.failure_.tlsLog.empty()) {
      session.failure_.tlsLog = line;
    }
  }

  std::string MakeClient();
  void StartAttempt();
  void Connected(int code);
  void Announce();
  void SendDiscovery();
  void ResendDiscoveryIfDue();
  void AfterCallbacks();
  void Disconnected(int error);
  void Acknowledged(int mid);
  void Subscribed(int mid, bool refused);
  std::string RefusalConsequence(const std::string& topic) const;
  void Subscribe(const std::string& topic);
  void Ready();
  void Received(const mosquitto_message& message);
  void AttemptFailed(const std::string& text, FailureKind kind = FailureKind::kPassing);
  bool TellFirstFailure(const std::string& text, FailureKind kind);
  void ConnectionLost(int result);
  void ForgetClient();
  void HandOver();
  void HandOverAlarms();
  std::size_t InFlight() const;
  void SendOutputs(OutputBits outputs);
  void Send(const std::string& topic, std::string_view payload, int* mid = nullptr);
  void PublishFailed(int result, const std::string& topic);
  void WaitForWork(Clock::time_point until, bool withSocket);
  void ShutDown();
  void ReportChange(const std::string& text);
  void Report(const std::string& text) const;
  void ShareUnacknowledged();
  bool StopRequested() const;

  const SessionConfig& config_;
  PublisherShared& shared_;
  const bool firstAwaited_;
  bool everConnected_ = false;
  bool everReady_ = false;
  MosquittoClient client_;
  Phase phase_ = Phase::kIdle;
  Clock::time_point nextAttempt_ = Clock::now();
  Clock::time_point attemptDeadline_{};
  std::chrono::milliseconds retryDelay_;
  std::set<int> unacknowledged_;            // states handed to libmosquitto
  std::map<int, std::string> subscribing_;  // not yet confirmed since this connection
  std::set<std::string> refusalsReported_;
  PublishErrors publishErrors_;
  std::set<int> discoverySending_;                    // discovery messages handed to libmosquitto
  std::set<int> alarmsSending_;                       // alarm states handed to libmosquitto
  std::optional<Clock::time_point> discoveryResent_;  // in this connection
  std::optional<int> offlineMid_;
  bool offlineSent_ = false;
  ConnectionFailure failure_;
  std::string lastProblem_;
  std::set<std::pair<std::string, ReceivedAction::Kind>> commandsReported_;
  std::optional<OutputBits> outputs_;
  // Set by callbacks, done after mosquitto_loop() returns: libmosquitto
  // holds its callback mutex during a callback, and publishing from there
  // takes its locks in an order opposite to its own loop's.
  bool justConnected_ = false;
  std::vector<std::string> staleAlarmTopics_;
  bool discoveryWanted_ = false;
};

}  // namespace volmira::mqtt
