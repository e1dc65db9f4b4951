/*
 * Turns the text of an input signal into a Waveform, and a Waveform with a time into the byte a
 * board would read. SampleAt divides by the period, so ParseWaveform lets only positive, finite
 * ones through.
 */
#include "exchange/sim/waveform.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <system_error>

namespace volmira::sim {

namespace {

// Where `elapsed` falls in the current period, in [0, 1).
double Phase(Seconds elapsed, Seconds period) {
  // 25 s at a period of 10 s is 2.5 cycles, which leaves a phase of 0.5.
  const double cycles = elapsed / period;
  return cycles - std::floor(cycles);
}

// Bounded before the cast, since converting a double that does not fit the byte is undefined.
std::uint8_t Clamp(double value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
}

template <typename Number>
bool ParseWhole(std::string_view text, Number& value) {
  // The number must reach the end of the text: "12a" stops early and is refused, as is an empty
  // text.
  const char* const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc{} && stop == end;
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
      // Phase 0 gives 127.5, rounded to 128; a quarter period gives 255 and three quarters 0.
      return Clamp(std::round(
          127.5 + 127.5 * std::sin(2.0 * std::numbers::pi * Phase(elapsed, wave.period))));
  }
  return 0;
}

Waveform ParseWaveform(std::string_view text) {
  if (int level = 0; ParseWhole(text, level)) {
    if (level < 0 || level > 255) {
      throw std::invalid_argument("input value out of range 0..255: '" + std::string(text) + "'");
    }
    Waveform constant;
    constant.level = static_cast<std::uint8_t>(level);
    return constant;
  }
  const auto colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  Waveform wave;
  if (name == "ramp") {
    wave.shape = WaveShape::Ramp;
  } else if (name == "sine") {
    wave.shape = WaveShape::Sine;
  } else {
    throw std::invalid_argument("unknown input signal '" + std::string(text) +
                                "' (expected 0..255, ramp[:SECONDS] or sine[:SECONDS])");
  }
  if (colon != std::string_view::npos) {
    const std::string_view seconds = text.substr(colon + 1);
    double period = 0.0;
    // from_chars also reads "inf" and "nan", hence the check for a finite value. "ramp:" fails on
    // its empty number.
    if (!ParseWhole(seconds, period) || !std::isfinite(period) || period <= 0.0) {
      throw std::invalid_argument(std::string(name) + ": not a positive number of seconds: '" +
                                  std::string(seconds) + "'");
    }
    wave.period = Seconds{period};
  }
  return wave;
}

}  // namespace volmira::sim
