/*
 * Checks SampleAt, which turns a waveform and the seconds elapsed into a raw value from 0 to 255,
 * against a table covering a constant, a ramp and a sine.
 */
#include "exchange/sim/waveform.h"

#include <gtest/gtest.h>

namespace volmira::sim {
namespace {

struct Sample {
  Waveform wave;
  double elapsedSeconds;
  int expected;
};

class Waveforms : public testing::TestWithParam<Sample> {};

TEST_P(Waveforms, GiveThisRawValue) {
  EXPECT_EQ(SampleAt(GetParam().wave, Seconds{GetParam().elapsedSeconds}), GetParam().expected);
}

constexpr Waveform kConstant36{WaveShape::Constant, 36, Seconds{10.0}};
constexpr Waveform kRamp10{WaveShape::Ramp, 0, Seconds{10.0}};
constexpr Waveform kSine4{WaveShape::Sine, 0, Seconds{4.0}};

// A ramp step lasts 10 / 256 = 0.0390625 s, so 0.039 s still gives 0 and 0.04 s gives 1. Times
// past one period wrap: 12.5 s is 2.5 s into the ramp, 256 * 0.25 = 64.
INSTANTIATE_TEST_SUITE_P(
    Samples, Waveforms,
    testing::Values(Sample{kConstant36, 0.0, 36}, Sample{kConstant36, 1e6, 36},
                    // Ramp: 256 equal steps per period, then back to 0.
                    Sample{kRamp10, 0.0, 0}, Sample{kRamp10, 0.039, 0}, Sample{kRamp10, 0.04, 1},
                    Sample{kRamp10, 5.0, 128}, Sample{kRamp10, 9.99, 255}, Sample{kRamp10, 10.0, 0},
                    Sample{kRamp10, 12.5, 64},
                    // Sine: mid-scale rising at the start, full swing either way.
                    Sample{kSine4, 0.0, 128}, Sample{kSine4, 1.0, 255}, Sample{kSine4, 2.0, 128},
                    Sample{kSine4, 3.0, 0}, Sample{kSine4, 5.0, 255}, Sample{kSine4, 400.0, 128}));

}  // namespace
}  // namespace volmira::sim
