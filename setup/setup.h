#pragma once

// A setup file: names for the board's channels and, for each input, the
// quantity it is recorded as (a thermistor's °C, a sensor's bar) instead of
// volts. docs/setup.md describes the file.

#include <array>
#include <chrono>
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

// What an alarm does when it is raised, or when it clears.
struct AlarmActions {
  std::array<std::optional<bool>, 4> outputs;  // none: left as it is
  std::vector<std::string> command;            // argv; empty: none
  bool notify = false;
};

enum class AlarmCondition : std::uint8_t {
  kInput,  // an input's value against two levels
  kLost,   // rows without a board or without an answer
  kStuck,  // rows of a stuck board
};

struct AlarmSetup {
  std::string name;
  std::string id;  // the name as a topic holds it: a space becomes "_"
  AlarmCondition condition = AlarmCondition::kInput;
  std::size_t input = 0;  // from 0; for kInput
  // true: raised when the value is above `level`, cleared when below
  // `clearLevel`; false: raised below `level`, cleared above `clearLevel`.
  bool above = true;
  double level = 0;
  double clearLevel = 0;
  std::chrono::milliseconds holdFor{0};  // how long a condition holds before it counts
  AlarmActions raised;
  AlarmActions cleared;
};

struct Setup {
  std::string name;  // empty: none given
  std::array<InputSetup, 2> inputs;
  std::array<std::string, 4> outputs;  // names; empty: none given
  std::vector<AlarmSetup> alarms;      // in the file's order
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
