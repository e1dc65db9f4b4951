#include "mqtt/device_name.h"

#include <gtest/gtest.h>

namespace volmira::mqtt {
namespace {

TEST(DeviceName, AllowsLettersDigitsDashAndUnderscoreOnly) {
  const std::pair<const char*, bool> cases[] = {
      {"bench-2", true},    {"Lab_A", true},  {"0", true},     {"", false},
      {"lab bench", false}, {"lab/1", false}, {"lab+", false}, {"lab#", false},
      {"läb", false},       {"lab.1", false}, {"a\nb", false},
  };
  for (const auto& [name, allowed] : cases) {
    const std::string problem = DeviceNameProblem(name);
    EXPECT_EQ(problem.empty(), allowed) << "\"" << name << "\": " << problem;
  }
  EXPECT_EQ(DeviceNameProblem(""), "the name must not be empty");
  EXPECT_EQ(DeviceNameProblem("lab 1"),
            "the name \"lab 1\" may only hold letters A-Z a-z, digits, \"-\" and \"_\"");
}

TEST(DeviceName, DefaultIsTheSanitisedHostThenThePortPath) {
  struct Case {
    const char* host;
    std::optional<std::string> port;
    const char* expected;
  };
  const Case cases[] = {
      {"pi-lab", std::nullopt, "pi-lab"},
      {"pi.lab.example", std::nullopt, "pi_lab_example"},
      {"pi-lab", "1-1.4:1.0", "pi-lab_1-1_4_1_0"},
      {"pi-lab", "usb-1.4.2", "pi-lab_usb-1_4_2"},
      {"pi-lab", "", "pi-lab"},
      // Every byte of a multi-byte character becomes one "_".
      {"läb", std::nullopt, "l__b"},
      {"", std::nullopt, "volmira"},
  };
  for (const Case& c : cases) {
    const std::string name = DefaultDeviceName(c.host, c.port);
    EXPECT_EQ(name, c.expected) << c.host;
    EXPECT_EQ(DeviceNameProblem(name), "") << name;
  }
}

}  // namespace
}  // namespace volmira::mqtt
