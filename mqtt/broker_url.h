#pragma once

// Where the broker is: "mqtt://HOST[:PORT]" or "mqtts://HOST[:PORT]", an IPv6
// address in brackets ("mqtt://[::1]:1883"). Nothing else is taken, so that a
// typo (a path, user info in the URL where a password would end up in the
// process list) is told at once rather than half used.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace volmira::mqtt {

struct BrokerUrl {
  std::string host;  // without brackets
  std::uint16_t port = 0;
  bool tls = false;

  friend bool operator==(const BrokerUrl&, const BrokerUrl&) = default;
};

inline constexpr std::uint16_t kDefaultPort = 1883;
inline constexpr std::uint16_t kDefaultTlsPort = 8883;

// The URL, or an English message saying what is wrong with it.
std::variant<BrokerUrl, std::string> ParseBrokerUrl(std::string_view url);

// "localhost", 127.0.0.0/8 or ::1: traffic that never leaves the machine.
bool IsLocalHost(std::string_view host);

}  // namespace volmira::mqtt
