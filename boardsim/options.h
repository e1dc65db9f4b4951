#pragma once

// The simulator's command line.

#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/sim/waveform.h"

namespace volmira::boardsim {

using sim::Seconds;
using sim::Waveform;
using sim::WaveShape;

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where in the program's use of the board an unplug it was asked for takes
// place: each step fails differently on the program's side (the open, a write,
// a read under way), and only the board sees the steps as they happen.
enum class UnplugPoint {
  kOpen,    // right after the program opens the device, before any report
  kClose,   // right after it closes the device: between two ticks
  kOutput,  // right after output report `output` since the device was opened
};

struct UnplugMoment {
  UnplugPoint point = UnplugPoint::kClose;
  int output = 0;      // with kOutput only, from 1
  Seconds after{0.0};  // from the point to the unplug; the board answers nothing meanwhile

  friend bool operator==(const UnplugMoment&, const UnplugMoment&) = default;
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
  // The moments of successive unplugs, taken in turn and over again after the
  // last; empty: every unplug happens at once.
  std::vector<UnplugMoment> unplugAt;
  bool help = false;
  bool version = false;

  friend bool operator==(const Options&, const Options&) = default;
};

// `args` without the program name. Throws UsageError naming the bad argument.
Options ParseOptions(std::span<const std::string_view> args);

// "open", "close", "output:2", each with "+SECONDS" or not ("output:3+0.02"),
// or a comma-separated list of them. Throws UsageError.
std::vector<UnplugMoment> ParseUnplugMoments(std::string_view text);

// "right after output report 2 since the open", "0.02 s after the close".
std::string DescribeMoment(const UnplugMoment& moment);

std::string UsageText(std::string_view program);

}  // namespace volmira::boardsim
