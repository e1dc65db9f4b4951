/*
 * Reads one input's table into an InputSetup and works out the value of its codes. InputReader
 * first goes through the keys, storing names and display settings at once but only collecting what
 * belongs to a scale. Scale then runs once, after the last key, since it must know which kinds of
 * scale were given before it can pick one. The default unit comes last, because it depends on
 * whether a scale was applied. Faults go to the problems, while codes without a number are just
 * warnings.
 */
#include "setup/input_section.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace volmira::setup {
namespace {

// ".gain": a key as the messages name it after its table.
std::string Dotted(std::string_view key) {
  std::string text(1, '.');
  text.append(key);
  return text;
}

constexpr std::int64_t kMaxDecimals = 9;

std::string NumberText(double value) {
  std::array<char, 32> buffer{};
  const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return error == std::errc{} ? std::string(buffer.data(), end) : std::string("?");
}

// The list of codes has a comma or an en dash once it names several: "7" is one code, "7, 9" and
// "7–9" are more. Chooses between "code" and "codes" in the warning.
bool IsOneCode(const std::string& codes) {
  return codes.find(',') == std::string::npos && codes.find("–") == std::string::npos;
}

std::uint32_t LineOf(const toml::node& node) {
  return node.source().begin.line;
}

// A TOML integer or float, finite; TOML allows inf and nan, a scale does not.
std::optional<double> FiniteNumber(const toml::node& node) {
  // Integers pass as well as floats; strings and booleans stop here, before any conversion.
  if (!node.is_number()) return std::nullopt;
  const auto value = node.value<double>();
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Serves one table and one Read. It holds a view of the section's name and references to the
// caller's objects, so it must not outlive them.
class InputReader {
 public:
  InputReader(std::string_view section, InputSetup& input, SetupProblems& problems)
      : section_(section), input_(input), problems_(problems) {}

  void Read(const toml::table& table, std::vector<std::string>& warnings) {
    for (const auto& [key, node] : table) Entry(key, node);
    // On a failed scale the unit is left alone, as `scaled` would not yet say which default fits.
    if (!Scale(warnings)) return;
    if (unit_) return;
    // Without a unit key, a scaled input gets an empty unit, because its values need not be volts;
    // an unscaled one shows plain volts, "V".
    if (input_.scaled) {
      input_.unit.clear();
    } else {
      input_.unit.assign(1, 'V');
    }
  }

 private:
  // The first key of each kind of scale, in the order of the file.
  struct ScaleKey {
    std::string_view kind;
    std::uint32_t line = 0;
  };

  void Entry(const toml::key& key, const toml::node& node) {
    const std::string_view name = key.str();
    const auto line = key.source().begin.line;
    if (name == "name" || name == "unit" || name == "device_class") {
      const auto text = node.value_exact<std::string>();
      if (!text) {
        Problem(line, Dotted(name) + " must be a string");
      } else if (name == "name") {
        input_.name = *text;
      } else if (name == "unit") {
        input_.unit = *text;
        unit_ = true;
      } else {
        input_.deviceClass = *text;
      }
    } else if (name == "decimals") {
      const auto value = node.value_exact<std::int64_t>();
      // The upper bound also makes the cast to int lossless.
      if (!value || *value < 0 || *value > kMaxDecimals) {
        Problem(line, ".decimals must be an integer from 0 to 9");
      } else {
        input_.decimals = static_cast<int>(*value);
      }
    } else if (name == "gain" || name == "offset") {
      const auto value = FiniteNumber(node);
      if (!value) {
        Problem(line, Dotted(name) + " must be a finite number");
      } else {
        (name == "gain" ? gain_ : offset_) = *value;
      }
      // Gain and offset make one scale together, so both are noted under the same kind and may be
      // given side by side. Noted for a wrong value too, as the kinds below are: otherwise Scale
      // would take the input for an unscaled one.
      Saw("gain/offset", line);
    } else if (name == "points") {
      points_ = ReadPoints(node, line);
      Saw("points", line);
    } else if (name == "expression") {
      expression_ = node.value_exact<std::string>();
      expressionLine_ = line;
      if (!expression_) Problem(line, ".expression must be a string");
      Saw("expression", line);
    } else {
      problems_.Add(line,
                    "unknown key \"" + std::string(name) + "\" in [" + std::string(section_) + "]");
    }
  }

  // Gives none after the first fault, which it has then reported; Scale relies on that to stop
  // without a second message.
  std::optional<std::vector<Point>> ReadPoints(const toml::node& node, std::uint32_t line) {
    const auto* array = node.as_array();
    if (array == nullptr) {
      Problem(line, ".points must be an array of [volts, value] pairs");
      return std::nullopt;
    }
    std::vector<Point> points;
    for (const toml::node& element : *array) {
      const auto* pair = element.as_array();
      // The size test comes first so that get(0) and get(1) are there to be dereferenced.
      const auto volts = pair && pair->size() == 2 ? FiniteNumber(*pair->get(0)) : std::nullopt;
      const auto value = pair && pair->size() == 2 ? FiniteNumber(*pair->get(1)) : std::nullopt;
      if (!volts || !value) {
        Problem(LineOf(element), ".points: each must be a pair [volts, value] of finite numbers");
        return std::nullopt;
      }
      // Volts must rise strictly, so [1, 0] followed by [1, 5] is refused: one voltage cannot have
      // two values.
      if (!points.empty() && *volts <= points.back().volts) {
        Problem(LineOf(element), ".points: the volts must rise from one pair to the next (" +
                                     NumberText(*volts) + " after " +
                                     NumberText(points.back().volts) + ")");
        return std::nullopt;
      }
      points.push_back({*volts, *value});
    }
    if (points.size() < 2) {
      Problem(line, ".points needs two or more [volts, value] pairs");
      return std::nullopt;
    }
    return points;
  }

  void Saw(std::string_view kind, std::uint32_t line) {
    for (ScaleKey& seen : scales_) {
      if (seen.kind == kind) {
        seen.line = std::min(seen.line, line);
        return;
      }
    }
    scales_.push_back({kind, line});
  }

  // Works out the scale over the codes; false when it cannot be.
  bool Scale(std::vector<std::string>& warnings) {
    if (scales_.size() > 1) {
      // The parser's table goes through its keys in sorted order, not the file's, so the lines
      // decide which scale came first.
      std::sort(scales_.begin(), scales_.end(),
                [](const ScaleKey& a, const ScaleKey& b) { return a.line < b.line; });
      std::string kinds;
      for (std::size_t i = 0; i < scales_.size(); ++i) {
        // Three kinds read "gain/offset, points and expression", two just have " and " between
        // them.
        kinds += (i == 0 ? "" : i + 1 == scales_.size() ? " and " : ", ");
        kinds += scales_[i].kind;
      }
      // Placed at the second kind in the file, the first that was one too many. There are at least
      // two entries here.
      Problem(scales_[1].line, " has more than one scale (" + kinds + "); give at most one");
      return false;
    }
    std::string_view giving = "the scale";
    if (scales_.empty()) {
      // Gain 1 and offset 0 leave the volts as they are. `scaled` is not set on this path, which
      // is how Read knows to give the unit "V".
      input_.values = LinearValues(1, 0);
      return true;
    }
    // A scale whose keys were wrong has been told of already.
    const std::string_view kind = scales_.front().kind;
    if (kind == "points") {
      // Empty here means that ReadPoints refused the value and said why.
      if (!points_) return false;
      input_.values = PointValues(*points_);
    } else if (kind == "expression") {
      if (!expression_) return false;
      auto values = ExpressionValues(*expression_);
      if (const auto* error = std::get_if<ExpressionError>(&values)) {
        Problem(expressionLine_, error->character
                                     ? ".expression, character " +
                                           std::to_string(*error->character) + ": " + error->message
                                     : ".expression: " + error->message);
        return false;
      }
      input_.values = std::get<CodeValues>(values);
      giving = "the expression";
    } else {
      // A key that was not given keeps its default, so `gain = 2` alone runs with offset 0 and
      // `offset = 1` alone with gain 1.
      input_.values = LinearValues(gain_, offset_);
    }
    input_.scaled = true;
    // Just a warning: a scale may leave some codes without a number, and the input is still
    // accepted.
    if (const std::string codes = CodesWithoutValue(input_.values); !codes.empty()) {
      warnings.push_back(std::string(section_) + ": " + std::string(giving) +
                         " gives no number for code" + (IsOneCode(codes) ? " " : "s ") + codes);
    }
    return true;
  }

  // The text must bring its own separator, since it is joined straight to the section: ".points
  // needs" becomes "in1.points needs", " has more" becomes "in1 has more".
  void Problem(std::uint32_t line, const std::string& text) {
    problems_.Add(line, std::string(section_) + text);
  }

  std::string_view section_;
  InputSetup& input_;
  SetupProblems& problems_;
  // Whether a good unit was given. A flag is needed because `unit = ""` is a choice too, and must
  // not be replaced by the default.
  bool unit_ = false;
  double gain_ = 1;
  double offset_ = 0;
  std::optional<std::vector<Point>> points_;
  std::optional<std::string> expression_;
  std::uint32_t expressionLine_ = 0;
  std::vector<ScaleKey> scales_;
};

}  // namespace

void ReadInput(const toml::key& key, const toml::node& node, InputSetup& input,
               SetupProblems& problems, std::vector<std::string>& warnings) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    problems.Add(key.source().begin.line,
                 std::string(key.str()) + " must be a table ([" + std::string(key.str()) + "])");
    return;
  }
  InputReader(key.str(), input, problems).Read(*table, warnings);
}

}  // namespace volmira::setup
