/*
 * Feeds literal bytes to the functions behind the simulated board's reports and compares the
 * results with bytes or text written out by hand. One table covers what remains of a host's write
 * once a leading report ID is dropped, and another covers how the first payload byte becomes four
 * on/off outputs. The remaining tests pin the exact text printed for an output and an input
 * report, spacing included.
 */
#include "boardsim/board_report.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace volmira::boardsim {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Written {
  Bytes written;
  Bytes boardSees;
};

class WhatTheBoardSees : public testing::TestWithParam<Written> {};

TEST_P(WhatTheBoardSees, AfterTheHostDropsReportIdZero) {
  const auto seen = AsBoardSees(GetParam().written);
  // Copied into a Bytes so that it compares with the expected vector whatever range type
  // AsBoardSees returns.
  EXPECT_EQ(Bytes(seen.begin(), seen.end()), GetParam().boardSees);
}

// Only a leading zero is dropped: nine bytes starting with 0x00 become eight, while eight starting
// with 0x0e stay whole. A lone zero leaves nothing, the same as an empty write.
INSTANTIATE_TEST_SUITE_P(
    Writes, WhatTheBoardSees,
    testing::Values(Written{{0x00, 0x0e, 0, 0, 0, 0, 0, 0, 0}, {0x0e, 0, 0, 0, 0, 0, 0, 0}},
                    Written{{0x00, 0x00, 0, 0, 0, 0, 0, 0, 0}, {0x00, 0, 0, 0, 0, 0, 0, 0}},
                    // Without the report ID byte the first data byte is taken for it when
                    // it is 0, and the board gets one byte short.
                    Written{{0x00, 0x0e, 0, 0, 0, 0, 0, 0}, {0x0e, 0, 0, 0, 0, 0, 0}},
                    Written{{0x0e, 0, 0, 0, 0, 0, 0, 0}, {0x0e, 0, 0, 0, 0, 0, 0, 0}},
                    Written{{0x00}, {}}, Written{{}, {}}));

struct OutputByte {
  Bytes payload;
  // Index 0 is output 1 and comes from bit 0, so 0x0e (binary 1110) reads off, on, on, on.
  std::array<bool, 4> outputs;
};

class Outputs : public testing::TestWithParam<OutputByte> {};

TEST_P(Outputs, AreTheLowFourBitsOfTheFirstByte) {
  EXPECT_EQ(DecodeOutputs(GetParam().payload), GetParam().outputs);
}

// In 0xf8 only bit 3 falls within the low four, so output 4 alone is on, and the 0xff bytes after
// it change nothing. An empty payload reads as all off.
INSTANTIATE_TEST_SUITE_P(Bytes, Outputs,
                         testing::Values(OutputByte{{0x00, 0, 0}, {false, false, false, false}},
                                         OutputByte{{0x01, 0, 0}, {true, false, false, false}},
                                         OutputByte{{0x0e, 0, 0}, {false, true, true, true}},
                                         OutputByte{{0x0f, 0, 0}, {true, true, true, true}},
                                         OutputByte{{0xf8, 0xff, 0xff},
                                                    {false, false, false, true}},
                                         OutputByte{{}, {false, false, false, false}}));

// The end-to-end tests read these lines back, so their layout is fixed.
TEST(ReportLines, OutputShowsTheBytesAndTheFourOutputs) {
  const Bytes payload{0x0e, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DescribeOutput(2, payload),
            "output 2: 0e 00 00 00 00 00 00 00  outputs 1-4: off on on on");
}

TEST(ReportLines, OutputOfTheWrongSizeIsFlagged) {
  // One byte over the expected eight: the line still shows all nine bytes and the outputs, and the
  // size note comes after them.
  const Bytes payload{0x01, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DescribeOutput(1, payload),
            "output 1: 01 00 00 00 00 00 00 00 00  outputs 1-4: on off off off"
            "  (the board expects 8 bytes, got 9)");
}

TEST(ReportLines, InputCarriesBothChannelsInTheFirstTwoBytes) {
  const InputReport report = MakeInputReport(255, 36);
  // The parentheses around the expected report keep the macro from splitting its braced list at
  // the commas. 255 is 0xff and 36 is 0x24; the other six bytes stay zero.
  EXPECT_EQ(report, (InputReport{0xff, 0x24, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(DescribeInput(3, report), "input 3: ff 24 00 00 00 00 00 00  inputs 1-2: 255 36");
}

}  // namespace
}  // namespace volmira::boardsim
