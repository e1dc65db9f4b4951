/*
 * Works out each kind of scale, linear, by points or by expression, as a table of 256 optional
 * values. All three take their volts from VoltsOfCode and pass each result through Finite, so NaN
 * and infinity become empty entries instead of errors. An expression that fails comes back as an
 * ExpressionError, while too few points throws. CodesWithoutValue puts the empty entries of a
 * finished table into words.
 */
#include "setup/scale.h"

#include <muParser.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <regex>
#include <stdexcept>
#include <string_view>

#include "exchange/report.h"

namespace volmira::setup {
namespace {

constexpr std::size_t kCodes = 256;

std::optional<double> Finite(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// muparser words its position 0-based inside some messages and not others;
// the caller gives it once, 1-based, so it is taken out of the words.
std::string WithoutPosition(const std::string& message) {
  // Takes the leading space along: "Unexpected token found at position 4." becomes "Unexpected
  // token". The pattern is tied to the end, so a position in mid-sentence stays.
  static const std::regex kPosition(R"( (found )?at (expression )?position \d+\.?$)");
  return std::regex_replace(message, kPosition, "");
}

}  // namespace

// Parses the text back instead of dividing, so a scale works on the same double that a reader of
// the text gets. The "." is needed because from_chars ignores the locale.
double VoltsOfCode(std::uint8_t raw) {
  const std::string text = VoltsText(raw, ".");
  double volts = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), volts);
  if (error != std::errc{} || end != text.data() + text.size()) {
    throw std::logic_error("the volts text of a code is not a number: " + text);
  }
  return volts;
}

CodeValues LinearValues(double gain, double offset) {
  CodeValues values;
  for (std::size_t code = 0; code < kCodes; ++code) {
    values[code] = Finite(gain * VoltsOfCode(static_cast<std::uint8_t>(code)) + offset);
  }
  return values;
}

CodeValues PointValues(std::span<const Point> points) {
  // With one point the clamp below would have an upper bound of -1, under its lower bound of 0,
  // which is undefined.
  if (points.size() < 2) throw std::invalid_argument("a scale by points needs two or more");
  CodeValues values;
  for (std::size_t code = 0; code < kCodes; ++code) {
    const double volts = VoltsOfCode(static_cast<std::uint8_t>(code));
    // The segment that starts at or below these volts; the first and last
    // segments also serve the volts beyond the ends.
    const auto above = std::upper_bound(points.begin(), points.end(), volts,
                                        [](double v, const Point& p) { return v < p.volts; });
    // With points at 1, 2 and 4 volts, 0.5 volts gives -1, raised to segment 0, and 5 volts gives
    // 2, lowered to segment 1, from 2 to 4 volts.
    const auto index = std::clamp<std::ptrdiff_t>(above - points.begin() - 1, 0,
                                                  static_cast<std::ptrdiff_t>(points.size()) - 2);
    const Point& a = points[static_cast<std::size_t>(index)];
    // upper_bound passes a point at these very volts, so volts == b.volts holds only at the last
    // point.
    const Point& b = points[static_cast<std::size_t>(index) + 1];
    // At a point itself the value is that point's, exactly.
    const double value =
        volts == b.volts ? b.value
                         : a.value + (b.value - a.value) * (volts - a.volts) / (b.volts - a.volts);
    values[code] = Finite(value);
  }
  return values;
}

std::variant<CodeValues, ExpressionError> ExpressionValues(const std::string& expression) {
  double x = 0;
  double raw = 0;
  mu::Parser parser;
  CodeValues values;
  try {
    // The parser keeps the addresses of x and raw, so both must be set before each Eval.
    parser.DefineVar("x", &x);
    parser.DefineVar("raw", &raw);
    parser.SetExpr(expression);
    for (std::size_t code = 0; code < kCodes; ++code) {
      raw = static_cast<double>(code);
      x = VoltsOfCode(static_cast<std::uint8_t>(code));
      values[code] = Finite(parser.Eval());
      // The count is known only after an Eval and doesn't depend on the code, so once is enough.
      // "1,5*x" has two results.
      if (code == 0 && parser.GetNumResults() != 1) {
        return ExpressionError{std::nullopt,
                               std::to_string(parser.GetNumResults()) +
                                   " results, not one (a comma separates results; the decimal "
                                   "point is \".\")"};
      }
    }
  } catch (const mu::Parser::exception_type& error) {
    // muparser places an early end one or two past the text: just past it.
    const auto position = error.GetPos();
    // For a text of 6 characters, position 2 becomes 3, and 7 becomes 8, cut to 7.
    return ExpressionError{position < 0
                               ? std::nullopt
                               : std::optional(std::min(static_cast<std::size_t>(position) + 1,
                                                        expression.size() + 1)),
                           WithoutPosition(error.GetMsg())};
  }
  return values;
}

std::string CodesWithoutValue(const CodeValues& values) {
  std::string text;
  std::size_t code = 0;
  while (code < kCodes) {
    if (values[code]) {
      ++code;
      continue;
    }
    // `last` ends on the final empty code of the run: 254 and 255 are joined by a comma, 0 to 3 by
    // a dash.
    std::size_t last = code;
    while (last + 1 < kCodes && !values[last + 1]) ++last;
    if (!text.empty()) text += ", ";
    text += std::to_string(code);
    if (last == code + 1) {
      text += ", " + std::to_string(last);
    } else if (last > code + 1) {
      text += "–" + std::to_string(last);
    }
    code = last + 1;
  }
  return text;
}

}  // namespace volmira::setup
