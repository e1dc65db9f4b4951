/*
 * Tests the report descriptor parser on byte sequences alone, with no device involved. The tables
 * hold descriptors as lists of items, and Flatten turns them into the bytes the parser takes.
 * Valid descriptors are parsed whole and then cut at each shorter length, where the item
 * boundaries tell which cuts must still parse. Malformed ones must give nullopt, not a partial
 * result.
 */
#include "exchange/report_descriptor.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace volmira {

// Found by argument lookup, so it has to live next to ReportLengths.
void PrintTo(const ReportLengths& lengths, std::ostream* os) {
  *os << "{in " << lengths.inputReportByteLength << ", out " << lengths.outputReportByteLength
      << (lengths.usesReportIds ? ", IDs}" : ", no IDs}");
}

namespace {

// Descriptors are written one item per row, so the tests know where every
// item starts without parsing them.
using Item = std::vector<std::uint8_t>;
using Items = std::vector<Item>;

// Joins the items in order with nothing between them, so an item's offset in the result is the
// summed size of the items before it. CutAnywhere relies on this.
std::vector<std::uint8_t> Flatten(const Items& items) {
  std::vector<std::uint8_t> bytes;
  for (const Item& item : items) bytes.insert(bytes.end(), item.begin(), item.end());
  return bytes;
}

Items Repeated(const Item& item, std::size_t times) {
  return Items(times, item);
}

// Keeps the item boundaries, so a table row can mix items written out with a Repeated run.
Items Concat(std::initializer_list<Items> parts) {
  Items all;
  for (const Items& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The expected lengths are in bytes and count one for the report ID even when the descriptor has
// none: 8 fields of 8 bits give 8 + 1 = 9. A kind with no fields at all is 0, not 1. The name
// becomes part of the test's name, so it has to be unique in its table and free of spaces and
// punctuation.
struct ValidCase {
  std::string name;
  Items items;
  ReportLengths expected;
};

// Laid out by hand: one line per field of the report, as such descriptors
// are usually read.
// clang-format off
const std::vector<ValidCase> kValidCases = {
    {"VendorEightInEightOut",
     {{0x06, 0x00, 0xFF}, {0x09, 0x01}, {0xA1, 0x01},  // vendor page, application
      {0x15, 0x00}, {0x26, 0xFF, 0x00},                // logical 0..255
      {0x75, 0x08}, {0x95, 0x08},                      // 8 x 8 bits
      {0x09, 0x01}, {0x81, 0x02},                      // input
      {0x09, 0x01}, {0x91, 0x02},                      // output
      {0xC0}},
     {9, 9, false}},
    {"BootKeyboard",
     {{0x05, 0x01}, {0x09, 0x06}, {0xA1, 0x01},
      {0x05, 0x07}, {0x19, 0xE0}, {0x29, 0xE7}, {0x15, 0x00}, {0x25, 0x01},
      {0x75, 0x01}, {0x95, 0x08}, {0x81, 0x02},                            // modifier bits
      {0x95, 0x01}, {0x75, 0x08}, {0x81, 0x01},                            // reserved byte
      {0x95, 0x05}, {0x75, 0x01}, {0x05, 0x08}, {0x19, 0x01}, {0x29, 0x05},
      {0x91, 0x02},                                                        // LEDs
      {0x95, 0x01}, {0x75, 0x03}, {0x91, 0x01},                            // LED padding
      {0x95, 0x06}, {0x75, 0x08}, {0x15, 0x00}, {0x25, 0x65},
      {0x05, 0x07}, {0x19, 0x00}, {0x29, 0x65}, {0x81, 0x00},              // key codes
      {0xC0}},
     {9, 2, false}},
    {"MouseWithReportIdsAndLargeFeature",
     {{0x05, 0x01}, {0x09, 0x02}, {0xA1, 0x01}, {0x85, 0x01}, {0x09, 0x01}, {0xA1, 0x00},
      {0x05, 0x09}, {0x19, 0x01}, {0x29, 0x03}, {0x15, 0x00}, {0x25, 0x01},
      {0x95, 0x03}, {0x75, 0x01}, {0x81, 0x02},                            // buttons
      {0x95, 0x01}, {0x75, 0x05}, {0x81, 0x03},                            // padding
      {0x05, 0x01}, {0x09, 0x30}, {0x09, 0x31}, {0x09, 0x38}, {0x15, 0x81}, {0x25, 0x7F},
      {0x75, 0x08}, {0x95, 0x03}, {0x81, 0x06},                            // X, Y, wheel
      {0xC0}, {0xC0},
      {0x05, 0x0C}, {0x09, 0x01}, {0xA1, 0x01}, {0x85, 0x02},
      {0x15, 0x00}, {0x26, 0xFF, 0x03}, {0x19, 0x00}, {0x2A, 0xFF, 0x03},
      {0x75, 0x10}, {0x95, 0x01}, {0x81, 0x00},                            // consumer control
      {0xC0},
      {0x06, 0x00, 0xFF}, {0x09, 0x01}, {0xA1, 0x01}, {0x85, 0x03},
      {0x75, 0x08}, {0x95, 0x20}, {0x09, 0x01}, {0xB1, 0x02},              // 32-byte feature
      {0xC0}},
     {5, 0, true}},
    {"ReportIdTakenUpAgainLater",
     {{0x06, 0x00, 0xFF}, {0x09, 0x01}, {0xA1, 0x01},
      {0x85, 0x01}, {0x75, 0x08}, {0x95, 0x02}, {0x81, 0x02},              // ID 1: 2 bytes
      {0x85, 0x02}, {0x95, 0x03}, {0x81, 0x02},                            // ID 2: 3 bytes
      {0xC0},
      {0xA1, 0x01}, {0x85, 0x01}, {0x95, 0x02}, {0x81, 0x02},              // ID 1: 2 more
      {0xC0}},
     {5, 0, true}},
    {"NestedPushPop",
     {{0x06, 0x00, 0xFF}, {0x09, 0x01}, {0xA1, 0x01},
      {0x85, 0x01}, {0x75, 0x08}, {0x95, 0x02},
      {0xA4},
      {0x85, 0x02}, {0x75, 0x04}, {0x95, 0x03},
      {0xA4},
      {0x85, 0x03}, {0x95, 0x01}, {0x81, 0x02},                            // ID 3: 4 bits
      {0xB4},
      {0x81, 0x02},                                                        // ID 2: 12 bits
      {0xB4},
      {0x81, 0x02}, {0x81, 0x02}, {0x91, 0x02},                            // ID 1: 32 in, 16 out
      {0xC0}},
     {5, 3, true}},
    {"LongItemsSkipped",
     {{0x06, 0x00, 0xFF}, {0x09, 0x01}, {0xA1, 0x01},
      {0x75, 0x08}, {0x95, 0x08},
      {0xFE, 0x04, 0xF0, 0x95, 0x40, 0x91, 0x02},  // data reads as Report Count 64, Output
      {0x81, 0x02},
      {0xFE, 0x00, 0xF1},
      {0x91, 0x02},
      {0xC0}},
     {9, 9, false}},
    {"TwoAndFourByteData",
     {{0x06, 0x00, 0xFF}, {0x09, 0x01}, {0xA1, 0x01},
      {0x75, 0x08}, {0x97, 0x40, 0x00, 0x00, 0x00}, {0x81, 0x02},
      {0x77, 0x10, 0x00, 0x00, 0x00}, {0x96, 0x20, 0x00}, {0x91, 0x02},
      {0xC0}},
     {65, 65, false}},
    {"LongestReportThatFits",
     {{0x75, 0x08}, {0x96, 0xFE, 0xFF}, {0x81, 0x02}},
     {65535, 0, false}},
};
// clang-format on

class ValidDescriptorTest : public ::testing::TestWithParam<ValidCase> {};

// Bits add up per report ID and kind, are rounded up to bytes, and the longest report counts. In
// ReportIdTakenUpAgainLater, ID 1 gets 2 + 2 bytes and ID 2 gets 3, so the input length is 4 + 1 =
// 5. Feature fields count for neither length: the mouse's 32-byte feature leaves its input at 5
// and its output at 0.
TEST_P(ValidDescriptorTest, GivesLongestReportOfEachKind) {
  EXPECT_EQ(ParseReportDescriptor(Flatten(GetParam().items)), GetParam().expected);
}

// Every cut between items leaves a shorter valid descriptor; every cut inside
// one must be refused, and none may read past the end.
TEST_P(ValidDescriptorTest, CutAnywhere) {
  const std::vector<std::uint8_t> whole = Flatten(GetParam().items);
  // Marks the offsets where an item begins, which are also the lengths that end on a whole item.
  // For VendorEightInEightOut, with items of 3, 2 and 2 bytes first, these are 0, 3, 5 and 7, so
  // cuts at 1, 2, 4 and 6 must be refused.
  std::vector<bool> itemStarts(whole.size() + 1, false);
  std::size_t start = 0;
  for (const Item& item : GetParam().items) {
    itemStarts[start] = true;
    start += item.size();
  }

  // Starts at the empty descriptor, which counts as valid, and stops short of the full length,
  // which the test above covers.
  for (std::size_t length = 0; length < whole.size(); ++length) {
    // A copy of exactly this length, so a sanitizer sees any read beyond it.
    const std::vector<std::uint8_t> cut(whole.begin(),
                                        whole.begin() + static_cast<std::ptrdiff_t>(length));
    const auto lengths = ParseReportDescriptor(cut);
    if (!itemStarts[length]) {
      EXPECT_FALSE(lengths.has_value()) << "cut at " << length;
      continue;
    }
    // An ASSERT, because the lines below dereference the optional. Cuts that leave a collection or
    // a push open get here too and must parse.
    ASSERT_TRUE(lengths.has_value()) << "cut at " << length;
    // Dropping items from the end can only take fields away, so a length may shrink or stay but
    // not grow.
    EXPECT_LE(lengths->inputReportByteLength, GetParam().expected.inputReportByteLength);
    EXPECT_LE(lengths->outputReportByteLength, GetParam().expected.outputReportByteLength);
  }
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ValidDescriptorTest, ::testing::ValuesIn(kValidCases),
                         [](const auto& info) { return info.param.name; });

struct MalformedCase {
  std::string name;
  Items items;
};

// Several rows sit just past a limit. 0xFFFF bytes plus the ID byte make 65536, one more than
// LongestReportThatFits. 258 inputs of 255 bytes add up to 65790, though each is small. Under ID
// 7, two inputs of 32768 bytes fit singly but not together. The huge size times the huge count
// would wrap to 1 in 32 bits and pass for a one-bit field. 0x84 carries no data byte, so its ID
// reads as 0, and 0x86 with 00 01 is 256, low byte first.
const std::vector<MalformedCase> kMalformedCases = {
    {"PopWithoutPush", {{0x06, 0x00, 0xFF}, {0xB4}}},
    {"PopMoreThanPushed", {{0xA4}, {0x75, 0x08}, {0xB4}, {0xB4}}},
    {"PushedTooDeep", Repeated({0xA4}, 1000)},
    {"ReportIdZero", {{0x85, 0x00}, {0x75, 0x08}, {0x95, 0x01}, {0x81, 0x02}}},
    {"ReportIdWithoutData", {{0x84}, {0x75, 0x08}, {0x95, 0x01}, {0x81, 0x02}}},
    {"ReportIdAbove255", {{0x86, 0x00, 0x01}, {0x75, 0x08}, {0x95, 0x01}, {0x81, 0x02}}},
    {"InputOneByteTooLong", {{0x75, 0x08}, {0x96, 0xFF, 0xFF}, {0x81, 0x02}}},
    {"OutputOneByteTooLong", {{0x75, 0x08}, {0x96, 0xFF, 0xFF}, {0x91, 0x02}}},
    {"HugeSizeTimesHugeCount",
     {{0x77, 0xFF, 0xFF, 0xFF, 0xFF}, {0x97, 0xFF, 0xFF, 0xFF, 0xFF}, {0x81, 0x02}}},
    {"ManyItemsAddingUpTooLong",
     Concat({{{0x75, 0x08}, {0x95, 0xFF}}, Repeated({0x81, 0x02}, 258)})},
    {"SameIdAcrossPushAddingUpTooLong",
     {{0x85, 0x07}, {0x75, 0x08}, {0x96, 0x00, 0x80}, {0xA4}, {0x81, 0x02}, {0xB4}, {0x81, 0x02}}},
    {"LongItemDataRunsPastEnd", {{0x75, 0x08}, {0xFE, 0x05, 0xF0, 0x01, 0x02}}},
};

class MalformedDescriptorTest : public ::testing::TestWithParam<MalformedCase> {};

// The whole descriptor is refused even when the items before the bad one are sound, as in
// LongItemDataRunsPastEnd, where the long item announces 5 data bytes and 2 follow.
TEST_P(MalformedDescriptorTest, IsRefused) {
  EXPECT_EQ(ParseReportDescriptor(Flatten(GetParam().items)), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, MalformedDescriptorTest, ::testing::ValuesIn(kMalformedCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace volmira
