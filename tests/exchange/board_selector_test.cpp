/*
 * Checks how the text that selects a board is parsed, and which backend the result leads to. Two
 * tables drive the parser: accepted texts with the kind and simulation settings they must yield,
 * and refused texts with the words the error must contain. The last test passes parsed selectors
 * on to MakeSelectedBackend with a counting factory, to see when a real backend is made and what
 * it then lists.
 */
#include "exchange/board_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace volmira {
namespace {

using Kind = BoardSelector::Kind;
using sim::Seconds;
using sim::Waveform;
using sim::WaveShape;

// The signals a simulated board has on input 1 and input 2 when the selector does not set them.
constexpr Waveform kSine60{WaveShape::Sine, 0, Seconds{60.0}};
constexpr Waveform kRamp60{WaveShape::Ramp, 0, Seconds{60.0}};

// A fixed input level, as in1=128 gives. It carries the same 10 second period as a shape named
// without one, such as in2=sine.
constexpr Waveform Code(std::uint8_t level) {
  return {WaveShape::Constant, level, Seconds{10.0}};
}

// A row states only what differs from the defaults. Rows that are not simulated leave the signals
// out too, so the parser must fill in the same defaults for them.
struct GoodSelector {
  std::string_view text;
  Kind kind;
  Waveform input1 = kSine60;
  Waveform input2 = kRamp60;
  std::string playFile{};
  std::string logFile{};
};

class SelectorAccepted : public testing::TestWithParam<GoodSelector> {};

TEST_P(SelectorAccepted, NamesThisBoard) {
  const GoodSelector& c = GetParam();
  const BoardSelector selector = ParseBoardSelector(c.text);
  EXPECT_EQ(selector.kind, c.kind);
  // The selector keeps the text exactly as it was given, prefix included.
  EXPECT_EQ(selector.text, c.text);
  EXPECT_EQ(selector.simulated.input1, c.input1);
  EXPECT_EQ(selector.simulated.input2, c.input2);
  EXPECT_EQ(selector.simulated.playFile, c.playFile);
  EXPECT_EQ(selector.simulated.logFile, c.logFile);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SelectorAccepted,
    testing::Values(
        GoodSelector{"any", Kind::kAny}, GoodSelector{"/dev/hidraw3", Kind::kDevice},
        GoodSelector{"0003:0925:1234.000B", Kind::kDevice},
        GoodSelector{"usb:1-1.4", Kind::kUsbPort}, GoodSelector{"usb:3-2", Kind::kUsbPort},
        GoodSelector{"usb:10-1.4.2.7", Kind::kUsbPort},
        // Only "usb:" makes a port.
        GoodSelector{"usb", Kind::kDevice}, GoodSelector{"USB:1-1", Kind::kDevice},
        // Only the prefix makes a simulated board; a node may be named anything.
        GoodSelector{"simulated", Kind::kDevice}, GoodSelector{"sim:", Kind::kSimulated},
        GoodSelector{"sim:in1=128,in2=179", Kind::kSimulated, Code(128), Code(179)},
        GoodSelector{"sim:in2=179,in1=128", Kind::kSimulated, Code(128), Code(179)},
        GoodSelector{"sim:in2=0", Kind::kSimulated, kSine60, Code(0)},
        GoodSelector{"sim:in1=255", Kind::kSimulated, Code(255), kRamp60},
        GoodSelector{"sim:in1=ramp:2.5,in2=sine",
                     Kind::kSimulated,
                     {WaveShape::Ramp, 0, Seconds{2.5}},
                     {WaveShape::Sine, 0, Seconds{10.0}}},
        GoodSelector{"sim:play=runs.txt", Kind::kSimulated, kSine60, kRamp60, "runs.txt"},
        GoodSelector{"sim:play=/tmp/runs.txt,log=sent.log", Kind::kSimulated, kSine60, kRamp60,
                     "/tmp/runs.txt", "sent.log"},
        GoodSelector{"sim:in1=7,log=sent.log", Kind::kSimulated, Code(7), kRamp60, "", "sent.log"},
        GoodSelector{"sim:log=a=b", Kind::kSimulated, kSine60, kRamp60, "", "a=b"}));

// A text the parser must refuse with a BoardSelectorError.
struct BadSelector {
  std::string_view text;
  std::string_view named;  // the part of the message that points at the mistake
};

class SelectorRefused : public testing::TestWithParam<BadSelector> {};

TEST_P(SelectorRefused, SaysWhy) {
  try {
    ParseBoardSelector(GetParam().text);
    // Reached only when nothing was thrown. FAIL records the failure and returns, so the handler
    // below does not see it.
    FAIL() << "accepted";
  } catch (const BoardSelectorError& error) {
    // Looks for a part of the message, so the wording around it can change without breaking the
    // row.
    EXPECT_NE(std::string_view(error.what()).find(GetParam().named), std::string_view::npos)
        << error.what();
  }
}

// Near misses get different messages: 300 is a whole number outside 0..255, while 1.5 is taken for
// the name of a signal. An empty setting between two commas is also told apart from a comma at the
// end. A recording to play excludes in1 and in2, since both would decide the inputs.
INSTANTIATE_TEST_SUITE_P(
    Selectors, SelectorRefused,
    testing::Values(BadSelector{"", "empty ID"},
                    BadSelector{"usb:", "'' is not a USB port such as 1-1.4"},
                    BadSelector{"usb:1", "'1' is not a USB port"},
                    BadSelector{"usb:1-", "'1-' is not a USB port"},
                    BadSelector{"usb:-1", "'-1' is not a USB port"},
                    BadSelector{"usb:1-1.", "'1-1.' is not a USB port"},
                    BadSelector{"usb:1-1..4", "'1-1..4' is not a USB port"},
                    BadSelector{"usb:1-1-4", "'1-1-4' is not a USB port"},
                    BadSelector{"usb:1-x", "'1-x' is not a USB port"},
                    BadSelector{"usb: 1-1", "' 1-1' is not a USB port"},
                    // The interface, not the port.
                    BadSelector{"usb:1-1.4:1.0", "'1-1.4:1.0' is not a USB port"},
                    // What %I gives for an instance written without systemd-escape.
                    BadSelector{"usb:1/1.4", "write its '-' as \\x2d: systemd-escape"},
                    BadSelector{"sim:in1=300", "in1: input value out of range 0..255: '300'"},
                    BadSelector{"sim:in2=-1", "in2: input value out of range"},
                    BadSelector{"sim:in1=1.5", "in1: unknown input signal '1.5'"},
                    BadSelector{"sim:in1=", "in1: unknown input signal ''"},
                    BadSelector{"sim:in2=sine:0", "in2: sine: not a positive number"},
                    BadSelector{"sim:in3=1", "unknown setting 'in3'"},
                    BadSelector{"sim:foo", "'foo' is not SETTING=VALUE"},
                    BadSelector{"sim:=5", "'=5' is not SETTING=VALUE"},
                    BadSelector{"sim:in1=1,,in2=2", "'' is not SETTING=VALUE"},
                    BadSelector{"sim:in1=1,", "missing after the last ','"},
                    BadSelector{"sim:in1=1,in1=2", "in1 is given twice"},
                    BadSelector{"sim:play=", "play: empty FILE"},
                    BadSelector{"sim:log=", "log: empty FILE"},
                    BadSelector{"sim:play=runs.txt,in2=5", "not with in1 or in2"}));

// A simulated board exists only when named: nothing else ever makes one.
TEST(SelectedBackend, IsSimulatedOnlyForSim) {
  // Counts the factory's calls, so the test sees whether a real backend was made at all and not
  // just which one came back.
  int realMade = 0;
  const auto makeReal = [&realMade]() -> std::unique_ptr<HidBackend> {
    ++realMade;
    struct Real : HidBackend {
      std::vector<HidDeviceInfo> Enumerate() override {
        // The one device this backend lists; its path is what the device selectors below are
        // matched against.
        return {{"/dev/hidraw0", 0x0925, 0x1234, 9, 9, "0003:0925:1234.0001"}};
      }
      // Nothing here opens a connection, so null is enough.
      std::unique_ptr<HidConnection> Open(const std::string&) override { return nullptr; }
    };
    return std::make_unique<Real>();
  };
  const auto simulated = MakeSelectedBackend(ParseBoardSelector("sim:"), makeReal);
  EXPECT_TRUE(simulated->IsSimulated());
  EXPECT_EQ(realMade, 0);
  for (const std::string_view text : {"any", "/dev/hidraw0", "/dev/hidraw1"}) {
    const auto backend = MakeSelectedBackend(ParseBoardSelector(text), makeReal);
    EXPECT_FALSE(backend->IsSimulated()) << text;
  }
  // One call for each of the three texts in the loop, and none for sim: before it.
  EXPECT_EQ(realMade, 3);
  // The real backend lists only /dev/hidraw0, so selecting /dev/hidraw1 must leave an empty list
  // and not fall back to the other board. This makes a fourth real backend, hence the count is
  // checked first.
  EXPECT_EQ(MakeSelectedBackend(ParseBoardSelector("/dev/hidraw1"), makeReal)->Enumerate().size(),
            0U);
}

}  // namespace
}  // namespace volmira
