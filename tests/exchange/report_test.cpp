/*
 * Checks the conversions between typed texts, the output byte, the report buffer and the voltage
 * text. TextToInteger reads one text, BuildOutputByte folds four of them into one byte, and
 * FillOutputReport writes the result for four texts into a buffer. OutputBits goes the other way,
 * from a byte back to four switches and the texts that rebuild it. Tables of inputs and expected
 * results drive the checks, and helpers from the test support code supply a second, separate
 * answer for integer texts and voltages.
 */
#include "exchange/report.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/support/expected_values.h"

namespace volmira {
namespace {

// A text with the number it must give; the same expectation is held against the converter and
// against the oracle.
struct TextCase {
  std::string text;
  std::optional<std::int32_t> value;  // nullopt: a conversion error
};

class TextToIntegerTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextToIntegerTest, AcceptsExactlyTheIntegerForms) {
  const auto& [text, value] = GetParam();
  if (value) {
    EXPECT_EQ(TextToInteger(text), *value) << "'" << text << "'";
  } else {
    EXPECT_THROW(TextToInteger(text), ConversionError) << "'" << text << "'";
  }
  // The runs' oracle reads the fields its own way; it must agree on every form.
  const auto expected = test::ExpectedFieldValue(text);
  EXPECT_EQ(expected.has_value(), value.has_value()) << "'" << text << "'";
  // EXPECT_EQ does not end the test, so a disagreement about whether there is a value gets this
  // far; both optionals must be filled before either is dereferenced.
  if (expected && value) {
    EXPECT_EQ(*expected, *value) << "'" << text << "'";
  }
}

// Range depends on the notation: 2147483648 is an error in decimal, while $80000000 is accepted as
// a 32-bit pattern and gives INT32_MIN. A sign goes with decimal digits only, so -$1 fails. The
// last case passes its length, 2, because a plain literal would end at the NUL and turn into the
// valid text 1.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextToIntegerTest,
    ::testing::Values(
        // Decimal, with sign and leading zeros (not octal), leading blanks skipped.
        TextCase{"0", 0}, TextCase{"1", 1}, TextCase{"+1", 1}, TextCase{"-1", -1},
        TextCase{"0001", 1}, TextCase{"010", 10}, TextCase{"  7", 7}, TextCase{" -0", 0},
        TextCase{"2147483647", 2147483647}, TextCase{"-2147483648", INT32_MIN},
        TextCase{"00000000002147483647", 2147483647},
        // Hexadecimal with each prefix, either case, two's complement.
        TextCase{"$1f", 31}, TextCase{"$A", 10}, TextCase{"x10", 16}, TextCase{"X10", 16},
        TextCase{"0x10", 16}, TextCase{"0XfF", 255}, TextCase{" $1", 1}, TextCase{"$FFFFFFFF", -1},
        TextCase{"$80000000", INT32_MIN}, TextCase{"$000000000001", 1},
        // Errors.
        TextCase{"", std::nullopt}, TextCase{" ", std::nullopt}, TextCase{"1 ", std::nullopt},
        TextCase{"\t1", std::nullopt}, TextCase{"1.0", std::nullopt}, TextCase{"a", std::nullopt},
        TextCase{"-$1", std::nullopt}, TextCase{"+$1", std::nullopt}, TextCase{"$", std::nullopt},
        TextCase{"0x", std::nullopt}, TextCase{"x", std::nullopt}, TextCase{"+", std::nullopt},
        TextCase{"-", std::nullopt}, TextCase{"2147483648", std::nullopt},
        TextCase{"-2147483649", std::nullopt}, TextCase{"99999999999999999999", std::nullopt},
        TextCase{"$100000000", std::nullopt}, TextCase{"$1g", std::nullopt},
        TextCase{"1e3", std::nullopt}, TextCase{"- 1", std::nullopt}, TextCase{"0$1", std::nullopt},
        TextCase{std::string("1\0", 2), std::nullopt}));

TEST(ConversionErrorTest, MessageQuotesTheWholeTextUnchanged) {
  // These texts would show up any trimming, markup escaping, format expansion or damage to
  // multi-byte characters on the way into the message.
  for (const std::string text : {"abc", "", "1 ", "été", "<b>x</b>", "%s%d"}) {
    try {
      TextToInteger(text);
      ADD_FAILURE() << "no error for '" << text << "'";
    } catch (const ConversionError& error) {
      // The two escaped bytes are è in UTF-8. The second escape ends at the r that follows, which
      // is not a hexadecimal digit.
      EXPECT_EQ(std::string(error.what()),
                "'" + text + "' n'est pas une valeur enti\xC3\xA8re correcte");
    }
  }
}

// Four field texts in output order, weighted 1, 2, 4 and 8, and the low byte of their sum.
struct OutputByteCase {
  OutputStates states;
  std::uint8_t expected;
};

class BuildOutputByteTest : public ::testing::TestWithParam<OutputByteCase> {};

TEST_P(BuildOutputByteTest, WeightsTheFieldsByPowersOfTwo) {
  EXPECT_EQ(BuildOutputByte(GetParam().states), GetParam().expected);
}

// Fields are not limited to 0 and 1, and only the low eight bits of the sum remain: 40 in the last
// field gives 8 * 40 = 320 = 0x140, hence 0x40, and -1 in the first gives 0xFF. With four times
// 2147483647 the sum is 15 * 2147483647 = 32212254705, whose low byte is 0xF1.
INSTANTIATE_TEST_SUITE_P(
    Fields, BuildOutputByteTest,
    ::testing::Values(
        OutputByteCase{{"0", "0", "0", "0"}, 0x00}, OutputByteCase{{"1", "1", "1", "1"}, 0x0F},
        OutputByteCase{{"1", "0", "0", "0"}, 0x01}, OutputByteCase{{"0", "0", "0", "1"}, 0x08},
        OutputByteCase{{"1", "0", "1", "0"}, 0x05}, OutputByteCase{{"0", "1", "1", "1"}, 0x0E},
        OutputByteCase{{"2", "0", "0", "0"}, 0x02}, OutputByteCase{{"-1", "0", "0", "0"}, 0xFF},
        OutputByteCase{{"0", "0", "0", "40"}, 0x40}, OutputByteCase{{"$A", "0", "0", "0"}, 0x0A},
        OutputByteCase{{"0", "5", "0", "0"}, 0x0A},
        // Extremes: the sum needs more than 32 bits before truncation.
        OutputByteCase{{"2147483647", "2147483647", "2147483647", "2147483647"}, 0xF1},
        OutputByteCase{{"-2147483648", "-2147483648", "-2147483648", "$80000000"}, 0x00}));

// Several fields are bad in some cases, and the message must name the leftmost: with an empty
// second field and q in the fourth, the empty one is reported. Each prefix includes the closing
// quote and a space, so a longer text starting the same way would not match.
TEST(BuildOutputByteTest, ReportsTheFirstBadFieldInOrder) {
  const std::vector<std::pair<OutputStates, std::string>> cases = {
      {{"x", "y", "0", "0"}, "'x' "},
      {{"0", "y", "z", "0"}, "'y' "},
      {{"0", "1", "1", "1.0"}, "'1.0' "},
      {{"0", "", "1", "q"}, "'' "},
  };
  for (const auto& [states, prefix] : cases) {
    try {
      BuildOutputByte(states);
      ADD_FAILURE() << "no error";
    } catch (const ConversionError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(prefix)) << error.what();
    }
  }
}

// The outputs as the byte sets them, and the fields that give them back:
// only the low four bits switch anything (typing 2 in field 1 sends 0x02,
// output 2 on; 16 sends 0x10, all off).
struct OutputBitsCase {
  std::uint8_t byte;
  std::array<bool, 4> on;  // outputs 1 to 4
  std::uint8_t kept;       // Byte() after the round trip
  // Always 0 or 1 per output, whatever numbers were typed to make the byte.
  OutputStates texts;
};

TEST(OutputBitsTest, SplitsTheByteIntoTheFourOutputs) {
  for (const auto& [byte, on, kept, texts] : {
           // For 0xF5 the high half is dropped and the low half, 0101, switches on outputs 1 and
           // 3, so Byte() gives 0x05 and not the original value.
           OutputBitsCase{0x00, {false, false, false, false}, 0x00, {"0", "0", "0", "0"}},
           OutputBitsCase{0x01, {true, false, false, false}, 0x01, {"1", "0", "0", "0"}},
           OutputBitsCase{0x02, {false, true, false, false}, 0x02, {"0", "1", "0", "0"}},
           OutputBitsCase{0x08, {false, false, false, true}, 0x08, {"0", "0", "0", "1"}},
           OutputBitsCase{0x0B, {true, true, false, true}, 0x0B, {"1", "1", "0", "1"}},
           OutputBitsCase{0x10, {false, false, false, false}, 0x00, {"0", "0", "0", "0"}},
           OutputBitsCase{0xF5, {true, false, true, false}, 0x05, {"1", "0", "1", "0"}},
           OutputBitsCase{0xFF, {true, true, true, true}, 0x0F, {"1", "1", "1", "1"}},
       }) {
    const OutputBits bits = OutputBits::OfByte(byte);
    for (std::size_t output = 0; output < 4; ++output) {
      // Outputs are indexed from 0 but numbered from 1 in the message; int{byte} makes the byte
      // print as a number instead of a character.
      EXPECT_EQ(bits.On(output), on[output]) << int{byte} << " output " << output + 1;
    }
    EXPECT_EQ(bits.Byte(), kept) << int{byte};
    EXPECT_EQ(bits.Texts(), texts) << int{byte};
    // Closes the circle: the texts, read back as fields, must build the same byte that Byte()
    // reports.
    EXPECT_EQ(BuildOutputByte(bits.Texts()), kept) << int{byte};
  }
}

TEST(OutputBitsTest, SwitchesOneOutputAndLeavesTheOthers) {
  const OutputBits start = OutputBits::OfByte(0x0A);  // outputs 2 and 4
  // Index 0 is output 1, so switching it on adds 0x01 to 0x0A. The next line clears 0x02 and
  // leaves 0x08; the two after it ask for a state the output already has and must change nothing.
  EXPECT_EQ(start.With(0, true).Byte(), 0x0B);
  EXPECT_EQ(start.With(1, false).Byte(), 0x08);
  EXPECT_EQ(start.With(3, true).Byte(), 0x0A);
  EXPECT_EQ(start.With(2, false).Byte(), 0x0A);
  EXPECT_EQ(start.Byte(), 0x0A) << "a value: With leaves it as it was";
  // Index 4 is the first one past the four outputs. The cast discards the result, as only the
  // exception matters here.
  EXPECT_THROW(static_cast<void>(start.With(4, true)), std::out_of_range);
  EXPECT_THROW(static_cast<void>(start.On(4)), std::out_of_range);
}

TEST(FillOutputReportTest, WritesBytesZeroToThreeAndLeavesTheRest) {
  // Nonzero filler in the first four bytes tells a zero that was written from a byte that was left
  // alone.
  ReportBuffer buffer{0x55, 0x66, 0x77, 0x88, 1, 2, 3, 4, 5};
  FillOutputReport(buffer, {"1", "1", "1", "1"});
  EXPECT_EQ(buffer, (ReportBuffer{0, 0x0F, 0, 0, 1, 2, 3, 4, 5}));
}

// Byte 0 is written before the fields are converted and byte 1 after, so a bad third field leaves
// a 0 in front of the old contents. A caller that catches the error must not take the buffer for
// unchanged.
TEST(FillOutputReportTest, OnErrorKeepsOnlyTheReportIdWritten) {
  ReportBuffer buffer{0x55, 0x66, 0x77, 0x88, 1, 2, 3, 4, 5};
  EXPECT_THROW(FillOutputReport(buffer, {"1", "1", "b", "1"}), ConversionError);
  EXPECT_EQ(buffer, (ReportBuffer{0, 0x66, 0x77, 0x88, 1, 2, 3, 4, 5}));
}

TEST(ClearReportBufferTest, ZeroesAllNineBytes) {
  ReportBuffer buffer{1, 2, 3, 4, 5, 6, 7, 8, 9};
  ClearReportBuffer(buffer);
  EXPECT_EQ(buffer, ReportBuffer{});
}

TEST(VoltsTextTest, MatchesTheTableOfKnownValues) {
  // The value is raw * 5 / 255, rounded to 15 significant digits, with trailing zeros dropped. Raw
  // 25 gives 0.49019607843137254..., which rounds up to end in 373; raw 47 would end in 980 and
  // loses its zero. Whole results such as 51 / 51 = 1 carry no separator.
  const std::vector<std::pair<int, std::string>> table = {
      {0, "0"},
      {1, "0.0196078431372549"},
      {2, "0.0392156862745098"},
      {25, "0.490196078431373"},
      {36, "0.705882352941176"},
      {46, "0.901960784313725"},
      {47, "0.92156862745098"},
      {51, "1"},
      {100, "1.96078431372549"},
      {127, "2.49019607843137"},
      {128, "2.50980392156863"},
      {200, "3.92156862745098"},
      {204, "4"},
      {254, "4.98039215686275"},
      {255, "5"},
  };
  for (const auto& [raw, text] : table) {
    EXPECT_EQ(VoltsText(static_cast<std::uint8_t>(raw), "."), text) << raw;
  }
  EXPECT_EQ(VoltsText(128, ","), "2,50980392156863");
  // Separators outside ASCII arrive whole: U+066B of Arabic and Persian locales.
  EXPECT_EQ(VoltsText(128, "\u066B"), "2\u066B50980392156863");
  EXPECT_EQ(VoltsText(1, "\u066B"), "0\u066B0196078431372549");
  EXPECT_EQ(VoltsText(255, "\u066B"), "5");
}

TEST(VoltsTextTest, AllRawValuesEqualTheExactRoundedQuotient) {
  for (const std::string separator : {".", ",", "\u066B"}) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int raw = 0; raw <= 255; ++raw) {
      EXPECT_EQ(VoltsText(static_cast<std::uint8_t>(raw), separator),
                test::ExactVoltsText(raw, separator))
          << raw;
    }
  }
}

}  // namespace
}  // namespace volmira
