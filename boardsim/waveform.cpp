#include "boardsim/waveform.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace volmira::boardsim {

namespace {

// Where `elapsed` falls in the current period, in [0, 1).
double Phase(Seconds elapsed, Seconds period) {
  const double cycles = elapsed / period;
  return cycles - std::floor(cycles);
}

std::uint8_t Clamp(double value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

}  // namespace

std::uint8_t SampleAt(const Waveform& wave, Seconds elapsed) {
  switch (wave.shape) {
    case WaveShape::Constant:
      return wave.level;
    case WaveShape::Ramp:
      // 256 equal steps, so that 0 and 255 are held as long as any other value.
      return Clamp(std::floor(256.0 * Phase(elapsed, wave.period)));
    case WaveShape::Sine:
      return Clamp(std::round(
          127.5 + 127.5 * std::sin(2.0 * std::numbers::pi * Phase(elapsed, wave.period))));
  }
  return 0;
}

}  // namespace volmira::boardsim
