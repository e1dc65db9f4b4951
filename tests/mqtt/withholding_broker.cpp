/*
 * Runs a small MQTT server on its own thread: Serve accepts the client and cuts the byte stream
 * into packets, and Handle answers them or stores them. The test's thread waits on changed_ for
 * what was stored and writes to the same socket. mutex_ guards the stored packets and the stop
 * flag, writing_ guards the socket's sending side, and neither is held while the other is taken. A
 * test calls WaitForSubscription before Send, since there is no client socket until one was
 * accepted.
 */
#include "withholding_broker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <utility>

namespace volmira::mqtt {

namespace {

constexpr auto kPatience = std::chrono::seconds{30};
// Bounds how long Serve sleeps before it looks at stop_ again, and so how long the destructor
// waits in join.
constexpr int kPollMs = 50;

// The length goes out seven bits a byte, lowest first, with the top bit set while more follow: 200
// gives C8 01. The do loop writes one zero byte for an empty body.
std::string Packet(std::uint8_t header, const std::string& body) {
  std::string packet(1, static_cast<char>(header));
  std::size_t length = body.size();
  do {
    std::uint8_t byte = length % 128;
    length /= 128;
    if (length > 0) byte |= 0x80;
    packet += static_cast<char>(byte);
  } while (length > 0);
  return packet + body;
}

std::string Text(const std::string& text) {
  return std::string{static_cast<char>(text.size() >> 8), static_cast<char>(text.size() & 0xFF)} +
         text;
}

// Without the unsigned casts a byte from 0x80 up could turn negative and spoil the high half. at()
// throws std::out_of_range when the body is too short.
std::uint16_t Word(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes.at(at)) << 8) |
                                    static_cast<unsigned char>(bytes.at(at + 1)));
}

}  // namespace

WithholdingBroker::WithholdingBroker() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port is left 0, so the system picks a free one, and getsockname reads it back for Url().
  if (!listener_ || bind(listener_.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(listener_.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      listen(listener_.Get(), 1) != 0) {
    throw std::runtime_error("cannot listen on loopback");
  }
  port_ = ntohs(address.sin_port);
  // Started last: the socket already listens, so a client can connect as soon as the constructor
  // returns.
  thread_ = std::thread([this] { Serve(); });
}

WithholdingBroker::~WithholdingBroker() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  // Joined after the lock is released, as Serve takes mutex_ in Stopping() before it can end.
  thread_.join();
}

bool WithholdingBroker::Stopping() {
  const std::lock_guard lock(mutex_);
  return stop_;
}

// One client, one connection: what comes after it closes is not needed.
void WithholdingBroker::Serve() {
  pollfd listening{listener_.Get(), POLLIN, 0};
  while (!Stopping()) {
    if (poll(&listening, 1, kPollMs) == 1) break;
  }
  if (Stopping()) return;
  {
    // Write may read client_ on the test's thread, so it is set under the same lock.
    const std::lock_guard lock(writing_);
    client_.Reset(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
  }
  std::string buffer;
  pollfd reading{client_.Get(), POLLIN, 0};
  while (!Stopping()) {
    if (poll(&reading, 1, kPollMs) != 1) continue;
    std::array<char, 4096> chunk{};
    const ssize_t count = read(client_.Get(), chunk.data(), chunk.size());
    if (count <= 0) return;
    buffer.append(chunk.data(), static_cast<std::size_t>(count));
    // One read may hold half a packet or several: complete ones are handled in turn, and a partial
    // one stays in the buffer until more bytes come.
    while (buffer.size() >= 2) {
      std::size_t length = 0;
      std::size_t at = 1;
      int shift = 0;
      bool complete = false;
      while (at < buffer.size() && at <= 4) {
        const auto byte = static_cast<unsigned char>(buffer[at++]);
        length |= static_cast<std::size_t>(byte & 0x7F) << shift;
        shift += 7;
        if ((byte & 0x80) == 0) {
          complete = true;
          break;
        }
      }
      if (!complete || buffer.size() < at + length) break;
      const auto header = static_cast<std::uint8_t>(buffer[0]);
      Handle(header, buffer.substr(at, length));
      buffer.erase(0, at + length);
    }
  }
}

void WithholdingBroker::Handle(std::uint8_t header, const std::string& body) {
  switch (header >> 4) {
    case 1:  // CONNECT
      // The length 2 is given because the literal alone would end at its first zero byte.
      Write(Packet(0x20, std::string("\0\0", 2)));
      break;
    case 3: {  // PUBLISH
      const int qos = (header >> 1) & 3;
      const std::uint16_t topicLength = Word(body, 0);
      BrokerPublish publish;
      publish.topic = body.substr(2, topicLength);
      // With topic "a/b" the topic ends at 5; for QoS 1 the packet id takes 5 and 6, and the
      // payload starts at 7.
      std::size_t at = 2 + topicLength;
      if (qos > 0) {
        publish.packetId = Word(body, at);
        at += 2;
      }
      publish.payload = body.substr(at);
      {
        const std::lock_guard lock(mutex_);
        received_.push_back(std::move(publish));
      }
      changed_.notify_all();
      break;
    }
    case 8: {  // SUBSCRIBE: one topic each, as the publisher sends them
      const std::uint16_t topicLength = Word(body, 2);
      // Written before the subscription is stored, so the client gets this answer ahead of
      // anything a test sends after WaitForSubscription.
      Write(Packet(0x90, body.substr(0, 2) + std::string(1, '\1')));
      {
        const std::lock_guard lock(mutex_);
        subscriptions_.push_back(body.substr(4, topicLength));
      }
      changed_.notify_all();
      break;
    }
    case 12:  // PINGREQ
      Write(Packet(0xD0, {}));
      break;
    default:
      break;
  }
}

// Holds the lock for the whole packet, so that packets from the two threads cannot mix.
// MSG_NOSIGNAL turns a closed connection into an error instead of a signal that ends the process.
void WithholdingBroker::Write(const std::string& packet) {
  const std::lock_guard lock(writing_);
  std::size_t written = 0;
  while (written < packet.size()) {
    const ssize_t count =
        send(client_.Get(), packet.data() + written, packet.size() - written, MSG_NOSIGNAL);
    if (count <= 0) return;
    written += static_cast<std::size_t>(count);
  }
}

void WithholdingBroker::WaitForSubscription(const std::string& topic) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kPatience, [&] {
    return std::find(subscriptions_.begin(), subscriptions_.end(), topic) != subscriptions_.end();
  });
}

void WithholdingBroker::Send(const std::string& topic, const std::string& payload) {
  Write(Packet(0x30, Text(topic) + payload));
}

// Ids are gathered under mutex_ and sent after it is released, so Serve can go on storing.
// acknowledged_ moves past QoS 0 entries too, and a second call starts where this one ended.
void WithholdingBroker::AcknowledgeAll() {
  std::vector<std::uint16_t> ids;
  {
    const std::lock_guard lock(mutex_);
    for (; acknowledged_ < received_.size(); ++acknowledged_) {
      if (received_[acknowledged_].packetId != 0) ids.push_back(received_[acknowledged_].packetId);
    }
  }
  for (const std::uint16_t id : ids) {
    Write(Packet(0x40, std::string{static_cast<char>(id >> 8), static_cast<char>(id & 0xFF)}));
  }
}

// `done` runs with mutex_ held, so it must not call back into the broker. When time runs out the
// list comes back as it is, for the caller to check.
std::vector<BrokerPublish> WithholdingBroker::WaitUntil(const Predicate& done) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, kPatience, [&] { return done(received_); });
  return received_;
}

}  // namespace volmira::mqtt
