#pragma once

// Durations as people type them on the command line: "10ms", "1s", "2.5s",
// "10min", "1h".

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace volmira::cli {

struct ParsedDuration {
  std::chrono::nanoseconds value{};
  std::string text;  // as the recording's head states it, e.g. "2.5 s"
};

// A decimal number (digits, optionally a point and more digits) followed at
// once by ms, s, min or h. Exact to the nanosecond, what lies below is cut
// off. Empty for anything else, and for more than a year.
std::optional<ParsedDuration> ParseDuration(std::string_view text);

}  // namespace volmira::cli
