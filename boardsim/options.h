#pragma once

// The simulator's command line.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "boardsim/waveform.h"

namespace volmira::boardsim {

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Options {
  Waveform input1;
  Waveform input2;
  // One input report after this many output reports since the device was last
  // opened. The program opens the board afresh for every tick and writes three
  // reports before its one read, and hidraw keeps only the input reports that
  // arrive while a reader has the device open: answering after the third report
  // of each opening is what the board does, and never leaves a stale report
  // queued for the next reader.
  int answerEvery = 3;
  std::optional<int> stallAfter;       // input reports sent before the board goes silent
  std::optional<Seconds> unplugAfter;  // since the start
  std::optional<Seconds> replugAfter;  // since each unplug; unset: until SIGUSR1
  bool help = false;

  friend bool operator==(const Options&, const Options&) = default;
};

// `args` without the program name. Throws UsageError naming the bad argument.
Options ParseOptions(std::span<const std::string_view> args);

// "255", "ramp", "ramp:2.5", "sine", "sine:4". Throws UsageError.
Waveform ParseWaveform(std::string_view text);

std::string UsageText(std::string_view program);

}  // namespace volmira::boardsim
