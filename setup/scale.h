#pragma once

// What an input's scale gives for each of the 256 codes of the 8-bit
// converter. A scale is worked out once, when a setup is loaded, so that a
// reading costs an index into an array and no expression is evaluated on the
// threads that read boards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace volmira::setup {

// By raw code; none where the scale gives no finite number (NaN or ±inf).
using CodeValues = std::array<std::optional<double>, 256>;

// The volts of a raw code, as the recordings write them (exchange/report.h).
double VoltsOfCode(std::uint8_t raw);

// value = gain × volts + offset.
CodeValues LinearValues(double gain, double offset);

struct Point {
  double volts = 0;
  double value = 0;
};

// Straight lines through the points, the first and last segments extended
// beyond the ends. The caller has checked: two or more points, volts rising
// strictly.
CodeValues PointValues(std::span<const Point> points);

struct ExpressionError {
  std::optional<std::size_t> character;  // 1-based; just past the text when it ends too soon
  std::string message;
};

// A muparser expression in x (volts) and raw (the code, 0 to 255), with one
// result.
std::variant<CodeValues, ExpressionError> ExpressionValues(const std::string& expression);

// The codes without a value, a run of three or more as a range:
// "0–3, 128, 254, 255". Empty when every code has one.
std::string CodesWithoutValue(const CodeValues& values);

}  // namespace volmira::setup
