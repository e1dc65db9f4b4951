#include "mqtt/publisher_session.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <set>
#include <string>
#include <utility>

#include "mqtt/connection_error.h"
#include "mqtt/connection_settings.h"
#include "mqtt/mosquitto_client.h"
#include "mqtt/publisher_shared.h"

namespace volmira::mqtt {

namespace {

using Clock = PublisherSession::Clock;

using std::chrono::milliseconds;

constexpr int kKeepAliveSeconds = 30;
// A connection attempt the broker neither takes nor refuses (packets
// dropped on the way) is given up after this.
constexpr auto kAttemptTimeout = std::chrono::seconds{10};
constexpr auto kStopGrace = std::chrono::seconds{2};
// While connecting, libmosquitto's own select() is used (it knows when a TLS
// handshake wants to write); this bounds how late a stop is seen then.
constexpr int kConnectingSliceMs = 100;
// libmosquitto's keep-alive work runs at least this often.
constexpr milliseconds kLongestWait{1000};

}  // namespace

std::string PublisherSession::MakeClient() {
  client_ = NewClient("volmira_" + config_.options.name, this);
  if (!client_) return "libmosquitto could not make a client (out of memory)";
  mosquitto* client = client_.get();
  std::string problem = ApplyConnectionSettings(client, config_.options, config_.broker);
  const std::string availability = config_.topics.Availability();
  if (problem.empty()) {
    const int rc =
        mosquitto_will_set(client, availability.c_str(), 7, "offline", config_.options.qos, true);
    if (rc != MOSQ_ERR_SUCCESS) {
      problem = std::string("libmosquitto did not take the last will: ") + mosquitto_strerror(rc);
    }
  }
  if (!problem.empty()) {
    client_.reset();
    return problem;
  }
  mosquitto_connect_callback_set(client, OnConnect);
  mosquitto_disconnect_callback_set(client, OnDisconnect);
  mosquitto_publish_callback_set(client, OnPublish);
  mosquitto_subscribe_callback_set(client, OnSubscribe);
  mosquitto_message_callback_set(client, OnMessage);
  mosquitto_log_callback_set(client, OnLog);
  return {};
}

void PublisherSession::Run() {
  BlockSigpipeInThisThread();
  while (true) {
    if (StopRequested()) {
      if (phase_ == Phase::kConnected) ShutDown();
      break;
    }
    switch (phase_) {
      case Phase::kIdle:
        if (Clock::now() >= nextAttempt_) {
          StartAttempt();
        } else {
          WaitForWork(nextAttempt_, false);
        }
        break;
      case Phase::kConnecting: {
        const int rc = mosquitto_loop(client_.get(), kConnectingSliceMs, 1);
        const int error = errno;
        if (phase_ != Phase::kConnecting) {
          AfterCallbacks();
          break;
        }
        if (rc != MOSQ_ERR_SUCCESS || failure_.connackCode > 0) {
          failure_.result = rc;
          failure_.connecting = true;
          if (failure_.systemError == 0) failure_.systemError = error;
          AttemptFailed(ConnectionErrorText(failure_, config_.broker, config_.options.caFile),
                        ClassifyFailure(failure_));
        } else if (Clock::now() >= attemptDeadline_) {
          // A half-open attempt cannot be called off through libmosquitto's
          // API, so the client goes and the next attempt gets a new one.
          ForgetClient();
          AttemptFailed("no answer from the broker at " + config_.broker.host + ":" +
                        std::to_string(config_.broker.port));
        }
        break;
      }
      case Phase::kConnected: {
        HandOver();
        WaitForWork(Clock::now() + kLongestWait, true);
        const int rc = mosquitto_loop(client_.get(), 0, 1);
        if (rc != MOSQ_ERR_SUCCESS) {
          ConnectionLost(rc);
        } else {
          AfterCallbacks();
        }
        break;
      }
    }
  }
  const std::lock_guard lock(shared_.mutex);
  shared_.connected = false;
}

void PublisherSession::StartAttempt() {
  failure_ = {};
  if (!client_) {
    if (std::string problem = MakeClient(); !problem.empty()) {
      AttemptFailed(problem);
      return;
    }
  }
  errno = 0;
  const int rc = mosquitto_connect_async(client_.get(), config_.broker.host.c_str(),
                                         config_.broker.port, kKeepAliveSeconds);
  if (rc != MOSQ_ERR_SUCCESS) {
    // On loopback the TCP connection and part of a TLS handshake are made
    // within this call already.
    failure_.result = rc;
    failure_.systemError = errno;
    failure_.connecting = true;
    AttemptFailed(ConnectionErrorText(failure_, config_.broker, config_.options.caFile),
                  ClassifyFailure(failure_));
    return;
  }
  phase_ = Phase::kConnecting;
  attemptDeadline_ = Clock::now() + kAttemptTimeout;
}

void PublisherSession::Connected(int code) {
  if (code != 0) {
    // libmosquitto closes the connection itself after this.
    failure_.connackCode = code;
    return;
  }
  phase_ = Phase::kConnected;
  everConnected_ = true;
  subscribing_.clear();
  discoveryWanted_ = false;  // sent at the connection anyway
  discoveryResent_.reset();
  retryDelay_ = config_.options.firstRetryDelay;
  justConnected_ = true;
}

void PublisherSession::Ready() {
  {
    const std::lock_guard lock(shared_.mutex);
    shared_.connected = true;
    shared_.first = FirstConnection::kConnected;
  }
  shared_.firstChanged.notify_all();
  if (!lastProblem_.empty()) {
    lastProblem_.clear();
    Report("connected to the broker at " + config_.broker.host + ":" +
           std::to_string(config_.broker.port) + (everReady_ ? " again" : ""));
  }
  everReady_ = true;
}

void PublisherSession::Disconnected(int error) {
  if (failure_.systemError == 0) failure_.systemError = error;
  const std::lock_guard lock(shared_.mutex);
  shared_.connected = false;
}

void PublisherSession::AttemptFailed(const std::string& text, FailureKind kind) {
  phase_ = Phase::kIdle;
  nextAttempt_ = Clock::now() + retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, config_.options.longestRetryDelay);
  if (TellFirstFailure(text, kind)) return;
  // A name that does not exist may be made yet; a login or a certificate
  // that worked before and no longer does waits for someone to fix it.
  if (kind == FailureKind::kLoginRefused || kind == FailureKind::kCertificateRefused) {
    Report(text + "; publishing stops");
    const std::lock_guard lock(shared_.mutex);
    shared_.gaveUp = text;
    shared_.stop = true;
    return;
  }
  ReportChange("cannot connect: " + text + "; retrying");
}

// The caller of ConnectFirst() says it; retrying goes on quietly until the
// problem changes or the broker comes.
bool PublisherSession::TellFirstFailure(const std::string& text, FailureKind kind) {
  if (!firstAwaited_) return false;
  const bool lasting = kind != FailureKind::kPassing;
  {
    const std::lock_guard lock(shared_.mutex);
    if (shared_.first != FirstConnection::kWaiting) return false;
    shared_.first = FirstConnection::kFailed;
    shared_.firstError = text;
    shared_.firstLasting = lasting;
    if (lasting) shared_.stop = true;
  }
  shared_.firstChanged.notify_all();
  if (!lasting) lastProblem_ = "cannot connect: " + text + "; retrying";
  return true;
}

void PublisherSession::ConnectionLost(int result) {
  failure_.result = result;
  const std::string text = ConnectionErrorText(failure_, config_.broker, config_.options.caFile);
  phase_ = Phase::kIdle;
  nextAttempt_ = Clock::now() + retryDelay_;
  retryDelay_ = std::min(retryDelay_ * 2, config_.options.longestRetryDelay);
  if (config_.options.qos == 0) {
    // QoS 0 messages not yet written are thrown away by libmosquitto at the
    // next connection without a callback; QoS 1 ones are sent again then.
    unacknowledged_.clear();
    discoverySending_.clear();
    alarmsSending_.clear();
    ShareUnacknowledged();
  }
  {
    const std::lock_guard lock(shared_.mutex);
    shared_.connected = false;
  }
  ReportChange("lost the connection: " + text + "; reconnecting");
}

void PublisherSession::ForgetClient() {
  client_.reset();
  {
    const std::lock_guard lock(shared_.mutex);
    shared_.queue.CountLost(unacknowledged_.size());
  }
  unacknowledged_.clear();
  discoverySending_.clear();
  alarmsSending_.clear();
  ShareUnacknowledged();
}

void PublisherSession::WaitForWork(Clock::time_point until, bool withSocket) {
  const auto left = std::chrono::ceil<milliseconds>(until - Clock::now());
  const int timeout = static_cast<int>(std::clamp(left, milliseconds{0}, kLongestWait).count());
  std::array<pollfd, 2> fds{};
  fds[0] = {shared_.WakeFd(), POLLIN, 0};
  nfds_t count = 1;
  const int socket = client_ ? mosquitto_socket(client_.get()) : -1;
  if (withSocket && socket >= 0) {
    const auto events =
        static_cast<short>(POLLIN | (mosquitto_want_write(client_.get()) ? POLLOUT : 0));
    fds[1] = {socket, events, 0};
    count = 2;
  }
  poll(fds.data(), count, timeout);
  shared_.ClearWake();
}

void PublisherSession::ShutDown() {
  HandOver();
  int mid = 0;
  Send(config_.topics.Availability(), "offline", &mid);
  offlineMid_ = mid;
  const auto deadline = Clock::now() + kStopGrace;
  while (phase_ == Phase::kConnected &&
         (!offlineSent_ || !unacknowledged_.empty() || !alarmsSending_.empty()) &&
         Clock::now() < deadline) {
    WaitForWork(deadline, true);
    if (mosquitto_loop(client_.get(), 0, 1) != MOSQ_ERR_SUCCESS) break;
  }
  mosquitto_disconnect(client_.get());
  // Sends the DISCONNECT if it could not be written at once, so that the
  // broker does not publish the will on top of our "offline".
  mosquitto_loop(client_.get(), 0, 1);
}

void PublisherSession::ReportChange(const std::string& text) {
  if (text == lastProblem_) return;
  lastProblem_ = text;
  Report(text);
}

void PublisherSession::Report(const std::string& text) const {
  if (config_.problems) config_.problems("MQTT: " + text);
}

void PublisherSession::ShareUnacknowledged() {
  const std::lock_guard lock(shared_.mutex);
  shared_.unacknowledged = unacknowledged_.size() + alarmsSending_.size();
}

bool PublisherSession::StopRequested() const {
  const std::lock_guard lock(shared_.mutex);
  return shared_.stop;
}

void RunSession(const SessionConfig& config, PublisherShared& shared, bool firstAwaited) {
  PublisherSession session(config, shared, firstAwaited);
  session.Run();
}

}  // namespace volmira::mqtt
