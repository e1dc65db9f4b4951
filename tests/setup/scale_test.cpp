// Each kind of scale, read from a file's [in1], against values worked out by
// hand from the volts of a code as the recordings write them (5 × code / 255
// to 15 significant digits: code 1 is 0.0196078431372549 V, 127 is
// 2.49019607843137 V, 128 is 2.50980392156863 V, 254 is 4.98039215686275 V).

#include "setup/scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "setup/setup.h"

namespace volmira::setup {
namespace {

constexpr auto kNone = std::nullopt;

struct ScaleCase {
  const char* in1;                                            // the lines of [in1]
  std::vector<std::pair<int, std::optional<double>>> values;  // code, value
  const char* warning;                                        // "" when none
};

TEST(Scale, GivesEachCodesValue) {
  const ScaleCase cases[] = {
      // No scale: the volts.
      {"unit = \"V\"",
       {{0, 0.0},
        {1, 0.0196078431372549},
        {127, 2.49019607843137},
        {128, 2.50980392156863},
        {254, 4.98039215686275},
        {255, 5.0}},
       ""},
      {"gain = 2\noffset = -1",
       {{0, -1.0},
        {1, -0.9607843137254902},
        {127, 3.98039215686274},
        {128, 4.01960784313726},
        {254, 8.9607843137255},
        {255, 9.0}},
       ""},
      {"gain = 100",
       {{0, 0.0},
        {1, 1.9607843137254901},
        {127, 249.01960784313698},
        {128, 250.98039215686302},
        {254, 498.039215686275},
        {255, 500.0}},
       ""},
      {"offset = 10.0",
       {{0, 10.0},
        {1, 10.019607843137255},
        {127, 12.49019607843137},
        {128, 12.50980392156863},
        {254, 14.980392156862749},
        {255, 15.0}},
       ""},
      // Past the largest double from code 92 (1.80392156862745 V) on.
      {"gain = 1e308",
       {{0, 0.0}, {91, 1.7843137254902e308}, {92, kNone}, {255, kNone}},
       "in1: the scale gives no number for codes 92–255"},
      // Points at 1 V, 3 V and 4 V (codes 51, 153, 204): at each point its
      // value, between them the line, beyond the ends the end segments.
      {"points = [[1, 0], [3, 100], [4, 50]]",
       {{0, -50.0},
        {1, -49.01960784313725},
        {51, 0.0},
        {102, 50.0},
        {127, 74.50980392156849},
        {128, 75.4901960784315},
        {153, 100.0},
        {204, 50.0},
        {254, 0.9803921568625213},
        {255, 0.0}},
       ""},
      {"points = [\n  [0.5, 0],\n  [4.5, 10],\n]",
       {{0, -1.25}, {51, 1.25}, {153, 6.25}, {255, 11.25}},
       ""},
      {"expression = \"1/raw\"",
       {{0, kNone}, {1, 1.0}, {128, 0.0078125}, {255, 0.00392156862745098}},
       "in1: the expression gives no number for code 0"},
      {"expression = \"sqrt(x - 1)\"",
       {{0, kNone}, {50, kNone}, {51, 0.0}, {128, 1.2287407869720246}, {255, 2.0}},
       "in1: the expression gives no number for codes 0–50"},
      // log is the natural logarithm; log10 the one of base 10.
      {"expression = \"log(x)\"",
       {{0, kNone}, {128, 0.9202046311952924}, {255, 1.6094379124341003}},
       "in1: the expression gives no number for code 0"},
      {"expression = \"log10(x)\"",
       {{0, kNone}, {128, 0.39963979354993245}, {255, 0.69897000433601886}},
       "in1: the expression gives no number for code 0"},
      {"expression = \"raw == 0 || raw == 2 || raw >= 254 ? 0/0 : raw\"",
       {{0, kNone}, {1, 1.0}, {2, kNone}, {3, 3.0}, {253, 253.0}, {254, kNone}, {255, kNone}},
       "in1: the expression gives no number for codes 0, 2, 254, 255"},
  };
  for (const ScaleCase& c : cases) {
    const LoadResult result = ParseSetup(std::string("[in1]\n") + c.in1 + "\n", "s.toml");
    ASSERT_TRUE(result.setup) << c.in1 << ": " << result.errors.front();
    const InputSetup& input = result.setup->inputs[0];
    EXPECT_EQ(input.scaled, std::string(c.in1).find("unit") == std::string::npos) << c.in1;
    for (const auto& [code, expected] : c.values) {
      const auto value = input.Value(static_cast<std::uint8_t>(code));
      ASSERT_EQ(value.has_value(), expected.has_value()) << c.in1 << ", code " << code;
      if (value) {
        EXPECT_NEAR(*value, *expected, 1e-9 * std::max(1.0, std::abs(*expected)))
            << c.in1 << ", code " << code;
      }
    }
    const std::vector<std::string> warnings =
        *c.warning == '\0' ? std::vector<std::string>{} : std::vector<std::string>{c.warning};
    EXPECT_EQ(result.warnings, warnings) << c.in1;
  }
}

TEST(Scale, NamesTheCodesWithoutValueInRuns) {
  const std::pair<std::vector<int>, const char*> cases[] = {
      {{}, ""},
      {{0}, "0"},
      {{0, 1}, "0, 1"},
      {{0, 1, 2}, "0–2"},
      {{0, 2, 3, 4, 200, 255}, "0, 2–4, 200, 255"},
      {{253, 254, 255}, "253–255"},
  };
  for (const auto& [codes, expected] : cases) {
    CodeValues values;
    values.fill(1.0);
    for (const int code : codes) values[static_cast<std::size_t>(code)] = std::nullopt;
    EXPECT_EQ(CodesWithoutValue(values), expected);
  }
  EXPECT_EQ(CodesWithoutValue(CodeValues{}), "0–255");
}

// Names, units and display come as given; what is left out has its default.
TEST(Scale, TakesNamesAndDefaults) {
  const LoadResult result = ParseSetup(
      "name = \"bench\"\r\n[in2]\r\nname = \"Level\"\r\nunit = \"%\"\r\ngain = 20\r\n"
      "decimals = 0\r\n[out3]\r\nname = \"Fan\"\r\n",
      "s.toml");
  ASSERT_TRUE(result.setup) << result.errors.front();
  const auto& setup = *result.setup;
  EXPECT_EQ(setup.name, "bench");
  EXPECT_EQ(setup.text,
            "name = \"bench\"\n[in2]\nname = \"Level\"\nunit = \"%\"\ngain = 20\n"
            "decimals = 0\n[out3]\nname = \"Fan\"\n");
  EXPECT_EQ(setup.outputs, (std::array<std::string, 4>{"", "", "Fan", ""}));
  const InputSetup& in1 = setup.inputs[0];
  EXPECT_EQ(in1.name, "");
  EXPECT_EQ(in1.unit, "V");
  EXPECT_EQ(in1.decimals, std::nullopt);
  EXPECT_EQ(in1.deviceClass, "");
  EXPECT_FALSE(in1.scaled);
  EXPECT_EQ(in1.Value(255), 5.0);
  const InputSetup& in2 = setup.inputs[1];
  EXPECT_EQ(in2.name, "Level");
  EXPECT_EQ(in2.unit, "%");
  EXPECT_EQ(in2.decimals, 0);
  EXPECT_TRUE(in2.scaled);
  EXPECT_EQ(in2.Value(255), 100.0);

  // A scaled input without a unit has none; an empty file is all defaults.
  const LoadResult unitless = ParseSetup("[in1]\ngain = 2\n", "s.toml");
  ASSERT_TRUE(unitless.setup);
  EXPECT_EQ(unitless.setup->inputs[0].unit, "");
  const LoadResult empty = ParseSetup("", "s.toml");
  ASSERT_TRUE(empty.setup);
  EXPECT_EQ(empty.setup->inputs[1].unit, "V");
  EXPECT_EQ(empty.setup->inputs[1].Value(51), 1.0);
}

}  // namespace
}  // namespace volmira::setup
