#include <algorithm>
#include <utility>

#include "mqtt/discovery.h"
#include "mqtt/publisher_session.h"
#include "mqtt/state_message.h"

namespace volmira::mqtt {

namespace {

constexpr std::size_t kShownPayloadLength = 40;

// The payload as a problem report can show it: short, on one line.
std::string Shown(const void* payload, int length) {
  std::string text(
      static_cast<const char*>(payload),
      std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), kShownPayloadLength));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (static_cast<std::size_t>(length) > kShownPayloadLength) text += "...";
  return text;
}

}  // namespace

void PublisherSession::AfterCallbacks() {
  if (std::exchange(justConnected_, false)) Announce();
  if (std::exchange(discoveryWanted_, false)) SendDiscovery();
}

void PublisherSession::SendDiscovery() {
  for (const TopicMessage& message :
       DiscoveryMessages(config_.topics, config_.options.remoteOutputs)) {
    Send(message.topic, message.payload);
  }
}

void PublisherSession::Announce() {
  const PublisherOptions& options = config_.options;
  const TopicNames& topics = config_.topics;
  if (options.discovery) {
    Subscribe(topics.DiscoveryStatus());
    SendDiscovery();
    for (const std::string& topic : UnannouncedConfigTopics(topics, options.remoteOutputs)) {
      Send(topic, "");
    }
  }
  Send(topics.Availability(), "online");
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
    subscribing_.insert(mid);
  }
}

void PublisherSession::Subscribed(int mid) {
  if (subscribing_.erase(mid) > 0 && subscribing_.empty()) Ready();
}

// Connected counts from when commands can arrive: a caller told so early
// could miss the first ones, since the broker does not keep them.
void PublisherSession::Acknowledged(int mid) {
  if (offlineMid_ == mid) offlineSent_ = true;
  if (unacknowledged_.erase(mid) > 0) ShareUnacknowledged();
}

void PublisherSession::Received(const mosquitto_message& message) {
  const std::string_view topic(message.topic);
  const std::string_view payload(static_cast<const char*>(message.payload),
                                 static_cast<std::size_t>(std::max(message.payloadlen, 0)));
  const PublisherOptions& options = config_.options;
  if (options.discovery && topic == config_.topics.DiscoveryStatus()) {
    if (payload == "online") discoveryWanted_ = true;
    return;
  }
  if (!options.remoteOutputs) return;
  for (int output = 1; output <= kOutputCount; ++output) {
    if (topic != config_.topics.OutputCommand(output)) continue;
    if (const std::optional<bool> on = ParseOutputCommand(payload)) {
      {
        const std::lock_guard lock(shared_.mutex);
        shared_.commands[static_cast<std::size_t>(output - 1)] = *on;
        shared_.haveCommands = true;
      }
      return;
    }
    if (junkReported_.insert(std::string(topic)).second) {
      Report("ignored \"" + Shown(message.payload, message.payloadlen) + "\" on " +
             std::string(topic) + ": only ON, OFF, 1 or 0 switch an output");
    }
    return;
  }
}

void PublisherSession::HandOver() {
  std::optional<OutputBits> changedOutputs;
  while (unacknowledged_.size() < config_.options.queueSize) {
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
    const std::string payload = StateJson(state->row, state->droppedBefore);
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
      const std::lock_guard lock(shared_.mutex);
      shared_.queue.CountLost(*state);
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
  mosquitto_publish(client_.get(), mid, topic.c_str(), static_cast<int>(payload.size()),
                    payload.data(), config_.options.qos, true);
}

}  // namespace volmira::mqtt
