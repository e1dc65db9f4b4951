/*
 * Puts a calibration's points into the text of a setup file, changing as few lines as it can.
 * WritePoints checks the request, parses the text to find the input's table, then edits the text
 * itself line by line, so that comments and layout elsewhere survive. The parsed tree serves just
 * to find line numbers. The new line takes the place of the old scale, or follows the table's last
 * key, or comes in a new table at the end. The result is parsed as a setup before it is returned,
 * and a refusal carries errors and no text.
 */
#include "setup/points_writer.h"

#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "setup/setup.h"

namespace volmira::setup {
namespace {

// The keys that InputReader counts as a scale. One missing here would stay in the file beside the
// new points, and reading it back would fail with more than one scale.
constexpr std::array<std::string_view, 4> kScaleKeys{"gain", "offset", "points", "expression"};

// A value's text as the recordings write it: the shortest that reads back to
// the same double. An integer too large for TOML's 64 bits becomes a float.
std::string NumberText(double value) {
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (error != std::errc{}) throw std::logic_error("a double's text does not fit 32 characters");
  std::string text(buffer.data(), end);
  // Below TOML's limit of about 9.22e18, so a plain integer left as it is fits. to_chars can print
  // a large double as bare digits, as 1234567890123456768, which gets ".0"; 1e18 itself comes out
  // as "1e+18" and is a float already.
  constexpr double kLargestPlainInteger = 1e18;
  if (text.find_first_of(".e") == std::string::npos && std::abs(value) >= kLargestPlainInteger) {
    text += ".0";
  }
  return text;
}

bool VoltsBelow(const CalibrationPoint& a, const CalibrationPoint& b) {
  // Compares sum / count by cross-multiplying, with no rounding: 301 of 2 codes against 451 of 3
  // is 301 × 3 = 903 against 451 × 2 = 902, so the second is lower. 64 bits leave ample room for
  // the products.
  return std::uint64_t{a.code.sum} * b.code.count < std::uint64_t{b.code.sum} * a.code.count;
}

// The text's lines, each with its line end; the last may have none.
std::vector<std::string_view> Lines(std::string_view text) {
  // The pieces are views into `text`, which must outlive them. Joined again they give the text
  // byte for byte, and a final line end adds no empty line after it.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(start, next - start));
    start = next;
  }
  return lines;
}

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Whether the table starts at a header "[inN]" of its own: dotted keys
// (inN.gain = 2) and a sub-table's header ([inN.x]) also make the table.
bool HasOwnHeader(const std::vector<std::string_view>& lines, const toml::table& table,
                  std::string_view section) {
  const auto& begin = table.source().begin;
  if (begin.line == 0 || begin.line > lines.size()) return false;
  const std::string_view line = lines[begin.line - 1];
  const std::size_t open = line.find_first_not_of(" \t");
  if (open == std::string_view::npos || line[open] != '[' || line.substr(open, 2) == "[[") {
    return false;
  }
  const std::size_t close = line.find(']', open);
  if (close == std::string_view::npos) return false;
  std::string_view name = Trimmed(line.substr(open + 1, close - open - 1));
  // A quoted header names the same table: [ "in1" ] is trimmed and unquoted to in1. For [in1.x]
  // the name is in1.x, which does not match.
  if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') &&
      name.back() == name.front()) {
    name = name.substr(1, name.size() - 2);
  }
  return name == section;
}

struct LineRange {
  std::uint32_t first = 0;  // 1-based, as the parser counts
  std::uint32_t last = 0;
};

std::string Located(std::string_view displayName, std::uint32_t line, const std::string& text) {
  std::string message(displayName);
  message += ':';
  message += std::to_string(line);
  message += ": ";
  message += text;
  return message;
}

// Leaves `text` empty, which is how SavePoints knows that nothing may be written.
WrittenText Refused(std::string message) {
  WrittenText result;
  result.errors.push_back(std::move(message));
  return result;
}

std::string Appended(std::string_view text, const std::string& table, std::string_view eol) {
  // A text of nothing but blanks is dropped, so the table starts the file.
  const std::size_t lastMark = text.find_last_not_of(" \t\r\n");
  if (lastMark == std::string_view::npos) return table;
  // Blank lines at the end give way to the one before the table; the last
  // line that says something keeps every byte.
  const std::size_t lineEnd = text.find('\n', lastMark);
  std::string kept(text.substr(0, lineEnd == std::string_view::npos ? text.size() : lineEnd + 1));
  // The first line end completes a last line that had none, the second makes the blank line: "a =
  // 1" and "a = 1\n\n\n" both end up as "a = 1\n\n" before the table.
  if (lineEnd == std::string_view::npos) kept += eol;
  kept += eol;
  kept += table;
  return kept;
}

}  // namespace

std::string MeanVoltsText(MeanCode code) {
  // 5 × sum / (255 × count) == sum / (51 × count): integers all the way, as
  // for a single code's volts.
  if (code.count == 0 || code.count > kMaxMeanCount || code.sum > 255U * code.count) {
    throw std::invalid_argument("a mean code is of 1 to 1000 codes from 0 to 255");
  }
  constexpr int kSignificantDigits = 15;
  std::uint64_t low = 1;
  for (int i = 1; i < kSignificantDigits; ++i) low *= 10;
  const std::uint64_t denominator = 51ULL * code.count;
  // Must return before the loop: 0 times 10 stays 0 and would never reach `low`.
  if (code.sum == 0) return "0";
  std::uint64_t scaled = code.sum;
  std::size_t fractionDigits = 0;
  while (scaled / denominator < low) {
    scaled *= 10;
    ++fractionDigits;
  }
  std::uint64_t digits = scaled / denominator;
  if (2 * (scaled % denominator) >= denominator) ++digits;
  if (digits == low * 10) {  // rounding carried into a sixteenth digit
    digits /= 10;
    --fractionDigits;
  }
  std::string text = std::to_string(digits);
  // Pads so that a digit is left before the point. One code of 1 gives 196078431372549 with 16
  // fraction digits: two zeros go in front, and the split makes "0" and "0196078431372549".
  if (text.size() <= fractionDigits) text.insert(0, fractionDigits - text.size() + 1, '0');
  std::string integerPart = text.substr(0, text.size() - fractionDigits);
  std::string fractionPart = text.substr(text.size() - fractionDigits);
  // If the fraction is all zeros, find_last_not_of gives npos, and npos + 1 is 0, so the whole of
  // it is erased: one code of 255 becomes "5", not "5.".
  fractionPart.erase(fractionPart.find_last_not_of('0') + 1);
  if (fractionPart.empty()) return integerPart;
  return integerPart + "." + fractionPart;
}

std::string PointsLine(std::span<const CalibrationPoint> points) {
  std::vector<CalibrationPoint> sorted(points.begin(), points.end());
  // ReadPoints demands rising volts, whereas points may be taken in any order. Points of equal
  // volts stay in the order taken and are both written.
  std::stable_sort(sorted.begin(), sorted.end(), VoltsBelow);
  std::string line = "points = [";
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0) line += ", ";
    line += '[';
    line += MeanVoltsText(sorted[i].code);
    line += ", ";
    line += NumberText(sorted[i].value);
    line += ']';
  }
  line += ']';
  return line;
}

WrittenText WritePoints(std::string_view text, int input, std::span<const CalibrationPoint> points,
                        std::string_view displayName) {
  // A wrong input number is the caller's mistake and throws; what the user's points or file can
  // cause comes back as a refusal.
  if (input != 1 && input != 2) throw std::invalid_argument("the board has inputs 1 and 2");
  const std::string section = "in" + std::to_string(input);
  if (points.size() < 2) {
    return Refused(section + " needs two points or more; " + std::to_string(points.size()) +
                   " taken");
  }
  for (const CalibrationPoint& point : points) {
    // TOML could hold inf or nan, but ReadPoints takes finite numbers only.
    if (!std::isfinite(point.value)) {
      return Refused(section + ": a point's value must be a finite number");
    }
  }

  toml::table root;
  try {
    root = toml::parse(text, std::string(displayName));
  } catch (const toml::parse_error& error) {
    return Refused(std::string(displayName) + ":" + std::to_string(error.source().begin.line) +
                   ":" + std::to_string(error.source().begin.column) + ": " +
                   std::string(error.description()));
  }
  // One CRLF anywhere decides for the lines added here; lines that are kept retain their own ends.
  const std::string_view eol = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  const std::string pointsLine = PointsLine(points);
  const std::vector<std::string_view> lines = Lines(text);

  std::string written;
  const toml::node* node = root.get(section);
  if (node == nullptr) {
    written =
        Appended(text, "[" + section + "]" + std::string(eol) + pointsLine + std::string(eol), eol);
  } else {
    const auto* table = node->as_table();
    const std::uint32_t at = node->source().begin.line;
    const auto byHand = [&](std::string_view how) {
      return Refused(
          Located(displayName, at,
                  section + " is written " + std::string(how) + "; edit this input by hand"));
    };
    // The order matters: is_inline() and HasOwnHeader need a table. An inline or dotted table has
    // no lines of its own under a header, which the line-by-line edit below depends on.
    if (table == nullptr) return byHand("as something other than a table");
    if (table->is_inline()) return byHand("as an inline table");
    if (!HasOwnHeader(lines, *table, section)) return byHand("with dotted keys");

    std::vector<LineRange> scale;
    // Starts at the header, so a table without keys gets its points on the line right after it.
    std::uint32_t lastKeyLine = at;
    for (const auto& [key, value] : *table) {
      const LineRange range{key.source().begin.line, value.source().end.line};
      lastKeyLine = std::max(lastKeyLine, range.last);
      if (std::find(kScaleKeys.begin(), kScaleKeys.end(), key.str()) != kScaleKeys.end()) {
        scale.push_back(range);
      }
    }
    // The table goes through its keys in sorted order, so the first range in the file has to be
    // found by line.
    std::sort(scale.begin(), scale.end(),
              [](const LineRange& a, const LineRange& b) { return a.first < b.first; });
    const auto inScale = [&scale](std::uint32_t line) {
      return std::any_of(scale.begin(), scale.end(), [line](const LineRange& range) {
        return line >= range.first && line <= range.last;
      });
    };
    // Without a scale key the line goes after the table's last key's line.
    const std::uint32_t insertAfter = scale.empty() ? lastKeyLine : 0;
    const std::uint32_t replaceAt = scale.empty() ? 0 : scale.front().first;
    for (std::uint32_t number = 1; number <= lines.size(); ++number) {
      const std::string_view line = lines[number - 1];
      if (number == replaceAt) {
        written += pointsLine;
        written += eol;
      } else if (!inScale(number)) {
        written += line;
      }
      if (number == insertAfter) {
        // The table's last key may end the file without a line end; the points would then join its
        // line.
        if (line.empty() || line.back() != '\n') written += eol;
        written += pointsLine;
        written += eol;
      }
    }
  }

  // Reads the edited text as a whole setup, so a fault that keeps it from loading, even one
  // outside this input, refuses the save while the file on disk is still untouched.
  LoadResult loaded = ParseSetup(written, displayName);
  if (!loaded.setup) {
    WrittenText result;
    result.errors = std::move(loaded.errors);
    return result;
  }
  return WrittenText{std::move(written), {}};
}

}  // namespace volmira::setup
