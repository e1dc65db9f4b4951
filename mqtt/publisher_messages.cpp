#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mqtt/discovery.h"
#include "mqtt/publisher_session.h"
#include "mqtt/received_message.h"
#include "mqtt/state_message.h"

namespace volmira::mqtt {

void PublisherSession::AfterCallbacks() {
  if (std::exchange(justConnected_, false)) Announce();
  for (const std::string& topic : std::exchange(staleAlarmTopics_, {})) Send(topic, "");
  ResendDiscoveryIfDue();
}

void PublisherSession::SendDiscovery() {
  for (const TopicMessage& message : DiscoveryMessages(
           config_.topics, config_.options.remoteOutputs, config_.options.setup.get())) {
    int mid = 0;
    Send(message.topic, message.payload, &mid);
    if (mid != 0) discoverySending_.insert(mid);
  }
}

// Wanted until it may go: an "online" coming too soon or while the broker
// holds back acknowledgements is answered once, later, not once each.
void PublisherSession::ResendDiscoveryIfDue() {
  if (!discoveryWanted_ || phase_ != Phase::kConnected) return;
  const auto now = Clock::now();
  if (discoveryResent_ && now - *discoveryResent_ < config_.options.discoveryResendInterval) {
    return;
  }
  const std::size_t count =
      DiscoveryMessages(config_.topics, config_.options.remoteOutputs, config_.options.setup.get())
          .size();
  if (InFlight() + count > std::max(config_.options.queueSize, count)) {
    return;
  }
  discoveryWanted_ = false;
  discoveryResent_ = now;
  SendDiscovery();
}

void PublisherSession::Announce() {
  const PublisherOptions& options = config_.options;
  const TopicNames& topics = config_.topics;
  // What an earlier run's alarms left is found by what the broker holds:
  // no run knows the alarms of another.
  Subscribe(topics.AlarmState("+"));
  if (options.discovery) {
    Subscribe(topics.DiscoveryConfig("binary_sensor", "+"));
    Subscribe(topics.DiscoveryStatus());
    SendDiscovery();
    for (const std::string& topic :
         UnannouncedConfigTopics(topics, options.remoteOutputs, options.setup.get())) {
      Send(topic, "");
    }
  }
  Send(topics.Availability(), "online");
  {
    // HandOver() sends them, within the bound.
    const std::lock_guard lock(shared_.mutex);
    shared_.alarms.SendAllAgain();
  }
  if (options.remoteOutputs) {
    for (int output = 1; output <= kOutputCount; ++output) {
      Subscribe(topics.OutputCommand(output));
    }
    // The broker may have been restarted without its retained messages.
    if (outputs_) SendOutputs(*outputs_);
  }
  if (subscribing_.empty()) Ready();
}

void PublisherSession::Subscribe(const std::string& topic) {
  int mid = 0;
  if (mosquitto_subscribe(client_.get(), &mid, topic.c_str(), config_.options.qos) ==
      MOSQ_ERR_SUCCESS) {
    subscribing_.emplace(mid, topic);
  }
}

std::string PublisherSession::RefusalConsequence(const std::string& topic) const {
  if (topic == config_.topics.DiscoveryStatus()) {
    return "Home Assistant's restarts will not bring the discovery messages again";
  }
  if (topic == config_.topics.AlarmState("+") ||
      topic == config_.topics.DiscoveryConfig("binary_sensor", "+")) {
    return "the alarms of earlier runs will not be cleared";
  }
  return "remote outputs will not work";
}

void PublisherSession::Subscribed(int mid, bool refused) {
  const auto found = subscribing_.find(mid);
  if (found == subscribing_.end()) return;
  // Refused by the broker's access rules: said once, since it refuses
  // again at every connection.
  if (refused && refusalsReported_.insert(found->second).second) {
    Report(RefusalConsequence(found->second) + ": the broker refused the subscription to " +
           found->second);
  }
  subscribing_.erase(found);
  if (subscribing_.empty()) Ready();
}

// Connected counts from when commands can arrive: a caller told so early
// could miss the first ones, since the broker does not keep them.
void PublisherSession::Acknowledged(int mid) {
  if (offlineMid_ == mid) offlineSent_ = true;
  discoverySending_.erase(mid);
  if (unacknowledged_.erase(mid) + alarmsSending_.erase(mid) > 0) ShareUnacknowledged();
}

void PublisherSession::Received(const mosquitto_message& message) {
  const BrokerMessage received{
      message.topic,
      std::string_view(static_cast<const char*>(message.payload),
                       static_cast<std::size_t>(std::max(message.payloadlen, 0))),
      message.retain};
  SubscribedTopics subscribed{
      config_.topics, config_.options.discovery, config_.options.remoteOutputs, {}};
  if (config_.options.setup) {
    for (const setup::AlarmSetup& alarm : config_.options.setup->alarms) {
      subscribed.alarmIds.push_back(alarm.id);
    }
  }
  const ReceivedAction action = ReadReceived(subscribed, received);
  switch (action.kind) {
    case ReceivedAction::Kind::kNothing:
      break;
    case ReceivedAction::Kind::kDiscovery:
      discoveryWanted_ = true;
      break;
    case ReceivedAction::Kind::kStaleAlarm:
      staleAlarmTopics_.emplace_back(message.topic);
      break;
    case ReceivedAction::Kind::kOutput: {
      const std::lock_guard lock(shared_.mutex);
      shared_.commands[static_cast<std::size_t>(action.output - 1)] = action.on;
      shared_.haveCommands = true;
      break;
    }
    case ReceivedAction::Kind::kJunkCommand:
    case ReceivedAction::Kind::kRetainedCommand:
      // Once per topic and kind: a retained one comes again at every
      // connection.
      if (commandsReported_.insert({message.topic, action.kind}).second) Report(action.problem);
      break;
  }
}

std::size_t PublisherSession::InFlight() const {
  return unacknowledged_.size() + discoverySending_.size() + alarmsSending_.size();
}

// Before the states: an alarm says more than one state of many, and its
// messages are few.
void PublisherSession::HandOverAlarms() {
  const std::vector<setup::AlarmSetup>* alarms =
      config_.options.setup ? &config_.options.setup->alarms : nullptr;
  while (alarms && InFlight() < config_.options.queueSize) {
    std::optional<AlarmMessage> message;
    {
      const std::lock_guard lock(shared_.mutex);
      message = shared_.alarms.Take();
    }
    if (!message) break;
    const std::string topic = config_.topics.AlarmState((*alarms)[message->alarm].id);
    const std::string_view payload = OutputStatePayload(message->raised);
    int mid = 0;
    const int rc =
        mosquitto_publish(client_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                          payload.data(), config_.options.qos, true);
    // As for states; one lost goes again with the others at the next
    // connection.
    const bool kept =
        rc == MOSQ_ERR_SUCCESS ||
        (config_.options.qos == 1 && mid != 0 &&
         (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST));
    if (kept) alarmsSending_.insert(mid);
    if (rc != MOSQ_ERR_SUCCESS) PublishFailed(rc, topic);
  }
}

void PublisherSession::HandOver() {
  HandOverAlarms();
  std::optional<OutputBits> changedOutputs;
  while (InFlight() < config_.options.queueSize) {
    std::optional<QueuedState> state;
    {
      const std::lock_guard lock(shared_.mutex);
      state = shared_.queue.Take();
      if (shared_.outputsChanged) {
        changedOutputs = shared_.outputs;
        shared_.outputsChanged = false;
      }
    }
    if (changedOutputs && config_.options.remoteOutputs) {
      outputs_ = changedOutputs;
      SendOutputs(*changedOutputs);
      changedOutputs.reset();
    }
    if (!state) break;
    const std::string payload =
        StateJson(state->row, state->droppedBefore, config_.options.setup != nullptr);
    int mid = 0;
    const int rc = mosquitto_publish(client_.get(), &mid, config_.topics.State().c_str(),
                                     static_cast<int>(payload.size()), payload.data(),
                                     config_.options.qos, true);
    // A QoS 1 message stays in libmosquitto's queue when the write fails,
    // and goes out again at the next connection.
    const bool kept =
        rc == MOSQ_ERR_SUCCESS ||
        (config_.options.qos == 1 && mid != 0 &&
         (rc == MOSQ_ERR_ERRNO || rc == MOSQ_ERR_NO_CONN || rc == MOSQ_ERR_CONN_LOST));
    if (kept) {
      unacknowledged_.insert(mid);
    } else {
      {
        const std::lock_guard lock(shared_.mutex);
        shared_.queue.CountLost(*state);
      }
      PublishFailed(rc, config_.topics.State());
    }
  }
  ShareUnacknowledged();
}

void PublisherSession::SendOutputs(OutputBits outputs) {
  for (int output = 1; output <= kOutputCount; ++output) {
    Send(config_.topics.OutputState(output),
         OutputStatePayload(outputs.On(static_cast<std::size_t>(output - 1))));
  }
}

void PublisherSession::Send(const std::string& topic, std::string_view payload, int* mid) {
  PublishFailed(
      mosquitto_publish(client_.get(), mid, topic.c_str(), static_cast<int>(payload.size()),
                        payload.data(), config_.options.qos, true),
      topic);
}

void PublisherSession::PublishFailed(int result, const std::string& topic) {
  if (const std::optional<std::string> text = publishErrors_.Tell(result, topic)) Report(*text);
}

}  // namespace volmira::mqtt
