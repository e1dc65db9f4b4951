/*
 * Turns a broker URL into host, port and TLS flag, or into an English message about the first
 * thing found wrong. The scheme sets the default port, "@" and path characters are refused, and
 * only then is the rest split into host and port text, the port being converted last. No name is
 * looked up here, neither when parsing nor when deciding whether a host is this machine.
 */
#include "mqtt/broker_url.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>
#include <optional>

namespace volmira::mqtt {

namespace {

// Built by appending: GCC 12 warns wrongly (-Wrestrict) about "literal" +
// std::string.
std::string Quoted(std::string_view text) {
  std::string quoted(1, '"');
  quoted += text;
  quoted += '"';
  return quoted;
}

// "broker URL "<url>"<what>", then the offending text quoted when given.
std::string Problem(std::string_view url, std::string_view what,
                    std::optional<std::string_view> offending = std::nullopt) {
  std::string text("broker URL ");
  text += Quoted(url);
  text += what;
  if (offending) text += Quoted(*offending);
  return text;
}

bool IsIpv6(const std::string& host) {
  // inet_pton reads a C string: "::1" and a NUL would pass for "::1" alone.
  if (host.find('\0') != std::string::npos) return false;
  std::array<unsigned char, 16> address{};
  return inet_pton(AF_INET6, host.c_str(), address.data()) == 1;
}

// Plain ranges, so the locale has no say and bytes of non-ASCII letters are refused.
bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

std::variant<BrokerUrl, std::string> ParseBrokerUrl(std::string_view url) {
  BrokerUrl parsed;
  std::string_view rest;
  if (url.starts_with("mqtt://")) {
    rest = url.substr(7);
    parsed.port = kDefaultPort;
  } else if (url.starts_with("mqtts://")) {
    rest = url.substr(8);
    parsed.port = kDefaultTlsPort;
    parsed.tls = true;
  } else {
    return Problem(url, " must start with mqtt:// or mqtts://");
  }
  // Has to come before the split at ":": "me:pw@host" would otherwise give the host "me" and the
  // port text "pw@host".
  if (rest.find('@') != std::string_view::npos) {
    return Problem(
        url, " must not hold a user name or password; give them in a file or the environment");
  }
  if (rest.find_first_of("/?#") != std::string_view::npos) {
    return Problem(url, " must not have a path: only mqtt://HOST[:PORT]");
  }

  std::string_view portText;
  bool hasPort = false;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) {
      return Problem(url, " has an unclosed [ around its IPv6 address");
    }
    // With "[::1]:1884" `close` is 4: the host is the 3 characters from 1, "::1", and ":1884" is
    // left over.
    parsed.host = std::string(rest.substr(1, close - 1));
    const std::string_view after = rest.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') {
        return Problem(url, " has text after its IPv6 address");
      }
      portText = after.substr(1);
      hasPort = true;
    }
    // Empty brackets end here too, as "" is no IPv6 address.
    if (!IsIpv6(parsed.host)) {
      return Problem(url, " has no IPv6 address in brackets: ", parsed.host);
    }
  } else {
    const std::size_t colon = rest.find(':');
    // Without a colon the count is npos and the host is all of `rest`.
    parsed.host = std::string(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
      portText = rest.substr(colon + 1);
      hasPort = true;
      // A bare "::1" splits into an empty host and ":1", so this must come before the check for an
      // empty host.
      if (portText.find(':') != std::string_view::npos) {
        return Problem(url, ": an IPv6 address goes in brackets, e.g. [::1]:1883");
      }
    }
    for (const char c : parsed.host) {
      if (!IsHostChar(c)) {
        return Problem(url, " has a host name with a character not allowed: ", parsed.host);
      }
    }
  }
  if (parsed.host.empty()) return Problem(url, " has no host");

  if (hasPort) {
    unsigned value = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // from_chars stops at the first non-digit, so "1883x" is caught by `end`, 70000 by the range
    // and a bare "host:" by the empty text; none falls back to the default port.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() ||
        value < 1 || value > 65535) {
      return Problem(url, " has a port that is not a number from 1 to 65535: ", portText);
    }
    parsed.port = static_cast<std::uint16_t>(value);
  }
  return parsed;
}

bool IsLocalHost(std::string_view host) {
  if (host == "localhost") return true;
  const std::string text(host);
  std::array<unsigned char, 16> address{};
  // The bytes are in network order, so the first is the leading number: 127 for 127.0.1.1.
  if (inet_pton(AF_INET, text.c_str(), address.data()) == 1) return address[0] == 127;
  if (inet_pton(AF_INET6, text.c_str(), address.data()) == 1) {
    constexpr std::array<unsigned char, 16> kLoopback{0, 0, 0, 0, 0, 0, 0, 0,
                                                      0, 0, 0, 0, 0, 0, 0, 1};
    // Comparing bytes lets "0:0:0:0:0:0:0:1" match as "::1" does.
    return address == kLoopback;
  }
  return false;
}

}  // namespace volmira::mqtt
