#include "mqtt/retained_sweep.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "mqtt/connection_error.h"
#include "mqtt/connection_settings.h"
#include "mqtt/mosquitto_client.h"
#include "mqtt/publisher_shared.h"

namespace volmira::mqtt {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kKeepAliveSeconds = 30;
constexpr int kSliceMs = 100;  // libmosquitto's select() per turn of a wait
constexpr int kQos = 1;
// SUBACK's "failure" for one subscription: the broker does not allow it.
constexpr int kSubscriptionRefused = 0x80;

std::string Seconds(std::chrono::milliseconds time) {
  const auto whole = time.count() / 1000;
  const auto tenths = (time.count() % 1000) / 100;
  std::string text = std::to_string(whole);
  if (tenths != 0) text += '.' + std::to_string(tenths);
  return text + " s";
}

// One sweep, on the thread that runs it: the only code that calls into its
// client.
class Sweep {
 public:
  Sweep(const SessionConfig& config, const SweepTimes& times) : config_(config), times_(times) {}

  SweepResult Run() {
    SweepResult result;
    result.error = Connect();
    if (result.error.empty()) result.error = Subscribe();
    if (result.error.empty()) {
      result.error = Gather();
      // What was found is cleared also when gathering was cut short.
      if (lost_ == MOSQ_ERR_SUCCESS) {
        std::string problem = Clear(result.cleared);
        if (result.error.empty()) result.error = std::move(problem);
      }
    }
    if (connack_ == 0 && lost_ == MOSQ_ERR_SUCCESS) {
      mosquitto_disconnect(client_.get());
      mosquitto_loop(client_.get(), 0, 1);
    }
    return result;
  }

 private:
  static Sweep& Of(void* self) { return *static_cast<Sweep*>(self); }
  static void OnConnect(mosquitto*, void* self, int code) { Of(self).connack_ = code; }
  static void OnSubscribe(mosquitto*, void* self, int mid, int count, const int* granted) {
    Sweep& sweep = Of(self);
    if (sweep.subscribing_.count(mid) == 0) return;
    for (int i = 0; i < count; ++i) {
      if (granted[i] == kSubscriptionRefused) sweep.refused_ = sweep.subscribing_[mid];
    }
    sweep.subscribing_.erase(mid);
  }
  static void OnPublish(mosquitto*, void* self, int mid) { Of(self).clearing_.erase(mid); }
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    Of(self).Received(*message);
  }
  static void OnDisconnect(mosquitto*, void* self, int) {
    // Read first: libmosquitto leaves the socket's errno for the caller.
    const int error = errno;
    Sweep& sweep = Of(self);
    if (sweep.failure_.systemError == 0) sweep.failure_.systemError = error;
  }
  static void OnLog(mosquitto*, void* self, int, const char* text) {
    Sweep& sweep = Of(self);
    const std::string_view line(text);
    if (line.starts_with("OpenSSL Error") && sweep.failure_.tlsLog.empty()) {
      sweep.failure_.tlsLog = line;
    }
  }

  std::string Where() const {
    return config_.broker.host + ":" + std::to_string(config_.broker.port);
  }

  std::string Failure(int result, bool connecting) {
    failure_.result = result;
    failure_.connecting = connecting;
    return ConnectionErrorText(failure_, config_.broker, config_.options.caFile);
  }

  // Turns libmosquitto's loop until `done` holds or `deadline` passes; false
  // when the connection was lost on the way, its code in lost_.
  bool LoopUntil(Clock::time_point deadline, const std::function<bool()>& done) {
    while (!done() && Clock::now() < deadline) {
      errno = 0;
      const int rc = mosquitto_loop(client_.get(), kSliceMs, 1);
      if (rc != MOSQ_ERR_SUCCESS) {
        if (failure_.systemError == 0) failure_.systemError = errno;
        lost_ = rc;
        return false;
      }
    }
    return true;
  }

  std::string Connect() {
    // Not the recorder's client id: the broker would push a running
    // recorder off to let this one in.
    client_ = NewClient("volmira_forget_" + config_.options.name, this);
    if (!client_) return "libmosquitto could not make a client (out of memory)";
    mosquitto* client = client_.get();
    if (std::string problem = ApplyConnectionSettings(client, config_.options, config_.broker);
        !problem.empty()) {
      client_.reset();
      return problem;
    }
    mosquitto_connect_callback_set(client, OnConnect);
    mosquitto_disconnect_callback_set(client, OnDisconnect);
    mosquitto_subscribe_callback_set(client, OnSubscribe);
    mosquitto_publish_callback_set(client, OnPublish);
    mosquitto_message_callback_set(client, OnMessage);
    mosquitto_log_callback_set(client, OnLog);

    errno = 0;
    const int rc = mosquitto_connect_async(client, config_.broker.host.c_str(), config_.broker.port,
                                           kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
      failure_.systemError = errno;
      lost_ = rc;
      return Failure(rc, true);
    }
    const bool alive = LoopUntil(Clock::now() + times_.connect, [this] { return connack_ >= 0; });
    if (connack_ > 0) {
      failure_.connackCode = connack_;
      lost_ = MOSQ_ERR_CONN_REFUSED;
      return Failure(MOSQ_ERR_CONN_REFUSED, true);
    }
    if (!alive) return Failure(lost_, true);
    if (connack_ < 0) {
      lost_ = MOSQ_ERR_NO_CONN;
      return "no answer from the broker at " + Where() + " within " + Seconds(times_.connect);
    }
    return {};
  }

  std::string Subscribe() {
    gathering_ = true;
    for (const std::string& pattern : SweptPatterns(config_.topics)) {
      int mid = 0;
      const int rc = mosquitto_subscribe(client_.get(), &mid, pattern.c_str(), kQos);
      if (rc != MOSQ_ERR_SUCCESS) {
        return "cannot subscribe to " + pattern + ": " + mosquitto_strerror(rc);
      }
      subscribing_[mid] = pattern;
    }
    const bool alive = LoopUntil(Clock::now() + times_.connect,
                                 [this] { return subscribing_.empty() || !refused_.empty(); });
    if (!alive) return Failure(lost_, false);
    if (!refused_.empty()) return "the broker refused the subscription to " + refused_;
    if (!subscribing_.empty()) {
      return "the broker did not confirm the subscriptions within " + Seconds(times_.connect);
    }
    return {};
  }

  std::string Gather() {
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + times_.gathering;
    lastNew_ = start;
    // Ends when quiet: each new topic puts the end of the quiet off again.
    const bool alive = LoopUntil(end, [this] { return Clock::now() >= lastNew_ + times_.quiet; });
    if (!alive) return Failure(lost_, false);
    gathering_ = false;
    if (Clock::now() < lastNew_ + times_.quiet) {
      return "retained messages were still coming after " + Seconds(times_.gathering) +
             ": only those found so far were cleared; run it again for the rest";
    }
    return {};
  }

  std::string Clear(std::vector<std::string>& cleared) {
    gathering_ = false;
    std::map<int, std::size_t> sent;  // mid: index in found_
    for (std::size_t i = 0; i < found_.size(); ++i) {
      int mid = 0;
      const int rc =
          mosquitto_publish(client_.get(), &mid, found_[i].c_str(), 0, nullptr, kQos, true);
      if (rc != MOSQ_ERR_SUCCESS) {
        return "cannot clear " + found_[i] + ": " + mosquitto_strerror(rc);
      }
      sent[mid] = i;
      clearing_.insert(mid);
    }
    const bool alive =
        LoopUntil(Clock::now() + times_.acknowledgements, [this] { return clearing_.empty(); });
    // In the order found, those the broker took.
    std::vector<bool> acknowledged(found_.size(), false);
    for (const auto& [mid, index] : sent) acknowledged[index] = clearing_.count(mid) == 0;
    for (std::size_t i = 0; i < found_.size(); ++i) {
      if (acknowledged[i]) cleared.push_back(found_[i]);
    }
    if (!alive) return Failure(lost_, false);
    if (!clearing_.empty()) {
      return "the broker did not acknowledge " + std::to_string(clearing_.size()) + " of " +
             std::to_string(found_.size()) + " clearings within " +
             Seconds(times_.acknowledgements);
    }
    return {};
  }

  // Only what the broker held: a message published meanwhile is passed on
  // without the retained flag, and an empty one clears nothing.
  void Received(const mosquitto_message& message) {
    if (!gathering_ || !message.retain || message.payloadlen <= 0) return;
    if (seen_.insert(message.topic).second) {
      found_.emplace_back(message.topic);
      lastNew_ = Clock::now();
    }
  }

  const SessionConfig& config_;
  const SweepTimes times_;
  MosquittoClient client_;
  ConnectionFailure failure_;
  int connack_ = -1;
  int lost_ = MOSQ_ERR_SUCCESS;
  std::map<int, std::string> subscribing_;  // mid: pattern
  std::string refused_;
  bool gathering_ = false;
  Clock::time_point lastNew_{};
  std::set<std::string> seen_;
  std::vector<std::string> found_;
  std::set<int> clearing_;
};

}  // namespace

std::vector<std::string> SweptPatterns(const TopicNames& topics) {
  // DiscoveryConfig() with "+" for the component and the object.
  return {topics.Base() + "/#", topics.DiscoveryConfig("+", "+")};
}

SweepResult ForgetRetained(PublisherOptions options, const SweepTimes& times) {
  const SessionConfig config = CheckedConfig(std::move(options), {});
  SweepResult result;
  // A thread of its own, the one that blocks SIGPIPE for its client
  // (mosquitto_client.h), so the caller's signal mask stays as it was.
  std::thread thread([&] {
    BlockSigpipeInThisThread();
    try {
      result = Sweep(config, times).Run();
    } catch (const std::exception& error) {
      result.error = error.what();
    }
  });
  thread.join();
  return result;
}

}  // namespace volmira::mqtt
