#include "mqtt/broker_url.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <variant>

namespace volmira::mqtt {
namespace {

struct GoodUrl {
  const char* url;
  BrokerUrl expected;
};

TEST(BrokerUrl, TakesHostPortAndScheme) {
  const GoodUrl cases[] = {
      {"mqtt://broker.lan", {"broker.lan", 1883, false}},
      {"mqtts://broker.lan", {"broker.lan", 8883, true}},
      {"mqtt://10.0.0.5:1884", {"10.0.0.5", 1884, false}},
      {"mqtts://localhost:65535", {"localhost", 65535, true}},
      {"mqtt://[::1]:1883", {"::1", 1883, false}},
      {"mqtts://[fe80::1]", {"fe80::1", 8883, true}},
      {"mqtt://my_host-1:1", {"my_host-1", 1, false}},
  };
  for (const GoodUrl& c : cases) {
    const auto parsed = ParseBrokerUrl(c.url);
    ASSERT_TRUE(std::holds_alternative<BrokerUrl>(parsed))
        << c.url << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(std::get<BrokerUrl>(parsed), c.expected) << c.url;
  }
}

struct BadUrl {
  std::string_view url;
  const char* saying;  // words the message holds
};

TEST(BrokerUrl, RefusesAnythingElseWithAReason) {
  const BadUrl cases[] = {
      {"", "must start with mqtt:// or mqtts://"},
      {"http://broker:1883", "must start with mqtt:// or mqtts://"},
      {"MQTT://broker", "must start with mqtt:// or mqtts://"},
      {"broker:1883", "must start with mqtt:// or mqtts://"},
      {"mqtt://", "has no host"},
      {"mqtt://:1883", "has no host"},
      {"mqtt://[]:1883", "has no IPv6 address in brackets: "},
      {"mqtt://broker/", "must not have a path"},
      {"mqtt://broker:1883/volmira", "must not have a path"},
      {"mqtt://broker?x=1", "must not have a path"},
      {"mqtt://user:secret@broker", "must not hold a user name or password"},
      {"mqtt://broker:", "port that is not a number from 1 to 65535"},
      {"mqtt://broker:0", "port that is not a number from 1 to 65535"},
      {"mqtt://broker:65536", "port that is not a number from 1 to 65535"},
      {"mqtt://broker:-1", "port that is not a number from 1 to 65535"},
      {"mqtt://broker:+1", "port that is not a number from 1 to 65535"},
      {"mqtt://broker:18a3", "port that is not a number from 1 to 65535"},
      {"mqtt://::1:1883", "an IPv6 address goes in brackets"},
      {"mqtt://[::1", "unclosed ["},
      {"mqtt://[::1]1883", "text after its IPv6 address"},
      {"mqtt://[broker]:1883", "has no IPv6 address in brackets: "},
      // The address is read as a C string: a NUL must not end it early.
      {std::string_view("mqtt://[::1\0x]:1883", 19), "has no IPv6 address in brackets: "},
      {"mqtt://bro ker", "character not allowed"},
  };
  for (const BadUrl& c : cases) {
    const auto parsed = ParseBrokerUrl(c.url);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed)) << c.url;
    EXPECT_NE(std::get<std::string>(parsed).find(c.saying), std::string::npos)
        << c.url << ": " << std::get<std::string>(parsed);
  }
}

TEST(BrokerUrl, LocalHostIsLoopbackOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.255.0.9", true},
      {"::1", true},
      {"128.0.0.1", false},
      {"10.0.0.1", false},
      {"::2", false},
      {"0:0:0:0:0:0:0:1", true},
      {"localhost.lan", false},
      {"LOCALHOST", false},
      {"", false},
      {"127.0.0", false},
  };
  for (const auto& [host, local] : cases) EXPECT_EQ(IsLocalHost(host), local) << host;
}

}  // namespace
}  // namespace volmira::mqtt
