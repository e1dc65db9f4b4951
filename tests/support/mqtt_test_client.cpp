/*
 * Wraps a libmosquitto client whose network loop runs on a thread of its own. Callbacks on that
 * thread record the connection, the confirmed message ids and the received messages under mutex_,
 * then notify changed_; the test's thread sleeps on changed_ until what it needs is recorded or
 * kWait has passed. Subscribe and Publish are therefore synchronous for the test: each sends, then
 * waits for its own id. RetainedNow combines them on a fresh client.
 */
#include "tests/support/mqtt_test_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <stdexcept>

#include "tests/support/mosquitto_broker.h"

namespace volmira::test {

namespace {

// Once per process, like the library under test does.
void InitLibrary() {
  // A local static is initialised once even when several threads get here together.
  static const int initialised = mosquitto_lib_init();
  static_cast<void>(initialised);
}

}  // namespace

void MqttTestClient::Deleter::operator()(mosquitto* client) const noexcept {
  // A client asked to disconnect leaves its loop, even when its broker is
  // gone at that moment.
  mosquitto_disconnect(client);
  // Without force this waits for the loop thread to end, which it does only after the disconnect
  // above. No callback can run afterwards, so the client can be destroyed.
  mosquitto_loop_stop(client, false);
  mosquitto_destroy(client);
}

MqttTestClient::MqttTestClient(std::uint16_t port, const TestClientSetup& setup) {
  InitLibrary();
  persistentSession_ = setup.persistentSession;
  // A persistent session needs an id, since mosquitto_new refuses a null one without a clean
  // session. The last argument comes back as `self` in each callback.
  client_.reset(
      mosquitto_new(setup.id.empty() ? nullptr : setup.id.c_str(), !setup.persistentSession, this));
  if (!client_) throw std::runtime_error("mosquitto_new failed");
  mosquitto* client = client_.get();
  // The callbacks are set before the loop starts, so the first CONNACK cannot be missed.
  mosquitto_connect_callback_set(client, OnConnect);
  mosquitto_subscribe_callback_set(client, OnSubscribe);
  mosquitto_publish_callback_set(client, OnPublish);
  mosquitto_message_callback_set(client, OnMessage);
  mosquitto_reconnect_delay_set(client, 1, 1, false);
  if (setup.login) mosquitto_username_pw_set(client, kBrokerUser, kBrokerPassword);
  if (mosquitto_connect(client, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS ||
      mosquitto_loop_start(client) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("the test client cannot connect to port " + std::to_string(port));
  }
  std::unique_lock lock(mutex_);
  if (!changed_.wait_for(lock, kWait, [&] { return connected_; })) {
    throw std::runtime_error("the test client got no CONNACK");
  }
}

// The loop thread goes first: its callbacks use the members.
MqttTestClient::~MqttTestClient() {
  // client_ is declared before the mutex and the lists, so left to itself it would be destroyed
  // after them.
  client_.reset();
}

void MqttTestClient::OnConnect(mosquitto* client, void* self, int code) {
  auto& me = *static_cast<MqttTestClient*>(self);
  // A refused connection leaves connected_ false, and the constructor then gives up after kWait.
  if (code != 0) return;
  std::vector<std::string> patterns;
  {
    const std::lock_guard lock(me.mutex_);
    me.connected_ = true;
    // Copied so that the library is not called with the mutex held. The list is empty on the first
    // connection and matters on later ones.
    if (!me.persistentSession_) patterns = me.patterns_;
  }
  for (const std::string& pattern : patterns) {
    mosquitto_subscribe(client, nullptr, pattern.c_str(), 1);
  }
  me.changed_.notify_all();
}

void MqttTestClient::OnSubscribe(mosquitto*, void* self, int mid, int, const int*) {
  // Subscriptions and publications of one client draw their ids from the same counter, so one list
  // serves both.
  OnPublish(nullptr, self, mid);
}

void MqttTestClient::OnPublish(mosquitto*, void* self, int mid) {
  auto& me = *static_cast<MqttTestClient*>(self);
  {
    const std::lock_guard lock(me.mutex_);
    me.doneMids_.push_back(mid);
  }
  me.changed_.notify_all();
}

void MqttTestClient::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
  auto& me = *static_cast<MqttTestClient*>(self);
  {
    const std::lock_guard lock(me.mutex_);
    // The library frees the message after the callback, so its contents are copied. The payload is
    // taken by length because it may hold zero bytes.
    me.received_.push_back({message->topic,
                            std::string(static_cast<const char*>(message->payload),
                                        static_cast<std::size_t>(message->payloadlen)),
                            message->retain});
  }
  me.changed_.notify_all();
}

void MqttTestClient::WaitForMid(int mid) {
  std::unique_lock lock(mutex_);
  // The confirmation can arrive before this wait begins; the id is then already in the list and
  // the wait ends at once.
  if (!changed_.wait_for(lock, kWait, [&] {
        return std::find(doneMids_.begin(), doneMids_.end(), mid) != doneMids_.end();
      })) {
    throw std::runtime_error("the broker did not confirm message " + std::to_string(mid));
  }
}

void MqttTestClient::Subscribe(const std::string& pattern) {
  {
    const std::lock_guard lock(mutex_);
    // Noted before the request goes out, so that a reconnection in between subscribes to it as
    // well.
    patterns_.push_back(pattern);
  }
  int mid = 0;
  if (mosquitto_subscribe(client_.get(), &mid, pattern.c_str(), 1) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("cannot subscribe to " + pattern);
  }
  WaitForMid(mid);
}

void MqttTestClient::Publish(const std::string& topic, const std::string& payload, bool retain) {
  int mid = 0;
  // At QoS 1 the publish callback runs when the broker has acknowledged the message, not merely
  // when it was sent.
  if (mosquitto_publish(client_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), 1, retain) != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error("cannot publish on " + topic);
  }
  WaitForMid(mid);
}

std::vector<ReceivedMessage> MqttTestClient::WaitUntil(const Predicate& done) {
  std::unique_lock lock(mutex_);
  // `done` runs with mutex_ held, so it must not call Received, Forget or another method that
  // locks it. A timeout is not reported: the list is returned as it stands.
  changed_.wait_for(lock, kWait, [&] { return done(received_); });
  return received_;
}

std::vector<ReceivedMessage> MqttTestClient::WaitForCount(const std::string& topic,
                                                          std::size_t count) {
  std::vector<ReceivedMessage> onTopic;
  // WaitUntil returns a copy, so moving messages out of it leaves received_ whole. The result may
  // hold more than `count`, or fewer after a timeout.
  for (ReceivedMessage& message : WaitUntil([&](const std::vector<ReceivedMessage>& all) {
         return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& m) {
                  return m.topic == topic;
                })) >= count;
       })) {
    if (message.topic == topic) onTopic.push_back(std::move(message));
  }
  return onTopic;
}

std::vector<ReceivedMessage> MqttTestClient::Received() const {
  const std::lock_guard lock(mutex_);
  return received_;
}

void MqttTestClient::Forget() {
  const std::lock_guard lock(mutex_);
  received_.clear();
}

std::vector<std::string> Payloads(const std::vector<ReceivedMessage>& messages) {
  std::vector<std::string> payloads;
  payloads.reserve(messages.size());
  for (const ReceivedMessage& message : messages) payloads.push_back(message.payload);
  return payloads;
}

std::vector<ReceivedMessage> RetainedNow(std::uint16_t port, const std::string& pattern,
                                         const std::string& marker) {
  MqttTestClient fresh(port);
  fresh.Subscribe(pattern);
  fresh.Publish(marker, "end");
  std::vector<ReceivedMessage> seen = fresh.WaitUntil([&](const auto& all) {
    return std::any_of(all.begin(), all.end(), [&](const auto& m) { return m.topic == marker; });
  });
  // The broker sets the retain flag on what it sends because of a new subscription. The marker is
  // published without retain, so it is dropped here along with other live messages.
  std::erase_if(seen, [](const ReceivedMessage& m) { return !m.retained; });
  return seen;
}

}  // namespace volmira::test
