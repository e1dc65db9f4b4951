#pragma once

// A setup file: names for the board's channels and, for each input, the
// quantity it is recorded as (a thermistor's °C, a sensor's bar) instead of
// volts. docs/setup.md describes the file.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/scale.h"

namespace volmira::setup {

// The head of a recording carries the setup's text, so the file is bounded.
inline constexpr std::size_t kMaxSetupBytes = 64 * 1024;

struct InputSetup {
  std::string name;             // empty: the program's own label
  std::string unit;             // "V" for an input without a scale unless the file says otherwise
  std::optional<int> decimals;  // 0 to 9, for display only; none: the program chooses
  std::string deviceClass;      // Home Assistant's device class; empty: none
  bool scaled = false;          // false: the values are the volts
  CodeValues values;            // by raw code; none where the scale gives no number

  std::optional<double> Value(std::uint8_t raw) const { return values[raw]; }
};

struct Setup {
  std::string name;  // empty: none given
  std::array<InputSetup, 2> inputs;
  std::array<std::string, 4> outputs;  // names; empty: none given
  std::string path;                    // as the messages name the file
  std::string text;                    // the file's text, CR LF as LF
};

struct LoadResult {
  std::optional<Setup> setup;         // none when there are errors
  std::vector<std::string> errors;    // "file:line: ...", at most 10, by line
  std::vector<std::string> warnings;  // a setup that loads may still have some
};

// The file at `path`, named in messages as given.
LoadResult LoadSetup(const std::filesystem::path& path);

// `text` as the contents of a file named `displayName` in messages.
LoadResult ParseSetup(std::string_view text, std::string_view displayName);

}  // namespace volmira::setup
