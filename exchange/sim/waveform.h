#pragma once

// The signals a simulated board puts on its two analog inputs, and the text
// that names one: the board simulator's --in1 and a sim: selector share it.

#include <chrono>
#include <cstdint>
#include <string_view>

namespace volmira::sim {

using Seconds = std::chrono::duration<double>;

enum class WaveShape { Constant, Ramp, Sine };

struct Waveform {
  WaveShape shape = WaveShape::Constant;
  std::uint8_t level = 0;  // the value of a constant
  Seconds period{10.0};    // ramp and sine; always positive

  friend bool operator==(const Waveform&, const Waveform&) = default;
};

// The raw input byte at `elapsed` after the start. A ramp climbs from 0 to 255
// in equal steps over one period and starts again; a sine swings over the full
// range around 127.5, rising through it at the start of each period.
std::uint8_t SampleAt(const Waveform& wave, Seconds elapsed);

// "255", "ramp", "ramp:2.5", "sine", "sine:4" (a period in seconds, 10 when
// not given). Throws std::invalid_argument saying what is wrong with `text`.
Waveform ParseWaveform(std::string_view text);

}  // namespace volmira::sim
