#pragma once

// A plain MQTT client for tests, on libmosquitto with its own thread: it
// subscribes, publishes, and keeps every message it receives so that a test
// can wait for the one it means.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace volmira::test {

struct ReceivedMessage {
  std::string topic;
  std::string payload;
  bool retained = false;
};

struct TestClientSetup {
  std::string id;                  // empty: one made up by the broker
  bool persistentSession = false;  // the broker keeps subscriptions and queued messages
  bool login = false;              // as kBrokerUser, for a broker with passwords
};

class MqttTestClient {
 public:
  using Predicate = std::function<bool(const std::vector<ReceivedMessage>&)>;
  static constexpr std::chrono::seconds kWait{30};

  // Connects to 127.0.0.1:port, reconnecting by itself when the broker
  // goes and comes back; throws std::runtime_error when it cannot connect.
  explicit MqttTestClient(std::uint16_t port, const TestClientSetup& setup = {});
  ~MqttTestClient();
  MqttTestClient(const MqttTestClient&) = delete;
  MqttTestClient& operator=(const MqttTestClient&) = delete;

  // Returns once the broker has confirmed the subscription. It is made again
  // after each reconnection, unless the broker keeps the session: then its
  // retained messages would come a second time.
  void Subscribe(const std::string& pattern);
  void Publish(const std::string& topic, const std::string& payload, bool retain = false);

  // Waits until `done` holds for the messages received so far, up to kWait;
  // returns them either way, for the test to check.
  std::vector<ReceivedMessage> WaitUntil(const Predicate& done);
  // The messages on `topic`, once there are at least `count` of them.
  std::vector<ReceivedMessage> WaitForCount(const std::string& topic, std::size_t count);
  std::vector<ReceivedMessage> Received() const;
  void Forget();  // drops the messages received so far

 private:
  static void OnConnect(mosquitto*, void* self, int code);
  static void OnSubscribe(mosquitto*, void* self, int mid, int, const int*);
  static void OnPublish(mosquitto*, void* self, int mid);
  static void OnMessage(mosquitto*, void* self, const mosquitto_message* message);
  void WaitForMid(int mid);

  struct Deleter {
    void operator()(mosquitto* client) const noexcept;
  };
  std::unique_ptr<mosquitto, Deleter> client_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool connected_ = false;
  bool persistentSession_ = false;
  std::vector<std::string> patterns_;
  std::vector<int> doneMids_;
  std::vector<ReceivedMessage> received_;
};

// The retained messages a new subscriber to `pattern` gets. The broker sends
// them all as it takes the subscription, before it reads the subscriber's
// next packet, so they are in once its message on `marker` (a topic that
// `pattern` matches) is back.
std::vector<ReceivedMessage> RetainedNow(std::uint16_t port, const std::string& pattern,
                                         const std::string& marker);

// The payloads of `messages`, in order.
std::vector<std::string> Payloads(const std::vector<ReceivedMessage>& messages);

}  // namespace volmira::test
