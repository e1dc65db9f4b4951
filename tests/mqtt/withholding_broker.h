#pragma once

// Just enough of an MQTT 3.1.1 broker on loopback, for one client, to hold
// back what mosquitto always sends at once: it takes the connection and the
// subscriptions, keeps every PUBLISH it gets without acknowledging it until
// told to, and sends the client what the test asks.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"

namespace volmira::mqtt {

struct BrokerPublish {
  std::string topic;
  std::string payload;
  std::uint16_t packetId = 0;  // 0 for QoS 0
};

class WithholdingBroker {
 public:
  using Predicate = std::function<bool(const std::vector<BrokerPublish>&)>;

  WithholdingBroker();  // listens; throws std::runtime_error
  ~WithholdingBroker();
  WithholdingBroker(const WithholdingBroker&) = delete;
  WithholdingBroker& operator=(const WithholdingBroker&) = delete;

  std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }

  // Once the client is connected and has subscribed to `topic`.
  void WaitForSubscription(const std::string& topic);
  // A QoS 0 PUBLISH to the client.
  void Send(const std::string& topic, const std::string& payload);
  // Acknowledges every QoS 1 PUBLISH received so far and not yet acknowledged.
  void AcknowledgeAll();
  // The PUBLISHes received, once `done` holds for them (or after 30 s).
  std::vector<BrokerPublish> WaitUntil(const Predicate& done);

 private:
  bool Stopping();
  void Serve();
  void Handle(std::uint8_t type, const std::string& body);
  void Write(const std::string& packet);

  UniqueFd listener_;
  UniqueFd client_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::vector<std::string> subscriptions_;
  std::vector<BrokerPublish> received_;
  std::size_t acknowledged_ = 0;  // of received_, from the front
  std::mutex writing_;
  std::thread thread_;
};

}  // namespace volmira::mqtt
