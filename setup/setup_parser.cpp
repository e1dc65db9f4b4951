// The TOML side of a setup file: which keys there are, of which types; the
// inputs' scales are read in input_section.cpp, the alarms in alarm_section.cpp.

#include <toml++/toml.h>

#include <string>
#include <string_view>

#include "setup/alarm_section.h"
#include "setup/input_section.h"
#include "setup/setup.h"
#include "setup/setup_problems.h"

namespace volmira::setup {
namespace {

// A name's place here is its index in Setup::inputs, and likewise for kOutputs and Setup::outputs:
// "in2" is found at 1 and fills inputs[1]. The order must therefore stay.
constexpr std::array<std::string_view, 2> kInputs{"in1", "in2"};
constexpr std::array<std::string_view, 4> kOutputs{"out1", "out2", "out3", "out4"};

template <std::size_t N>
std::optional<std::size_t> IndexOf(const std::array<std::string_view, N>& names,
                                   std::string_view name) {
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// CR LF as LF; a lone CR is left for the parser to refuse.
std::string WithoutCarriageReturns(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Looks only at the next character of the original text, so CR CR LF becomes CR LF, and a CR
    // at the very end is kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    kept += text[i];
  }
  return kept;
}

// Reports a wrong entry and goes on to the next, so one load can show several problems. A table
// without a name key is accepted and leaves `name` as it was.
void ReadOutput(const toml::key& key, const toml::node& node, std::string& name,
                SetupProblems& problems) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    problems.Add(key.source().begin.line,
                 std::string(key.str()) + " must be a table ([" + std::string(key.str()) + "])");
    return;
  }
  for (const auto& [entry, value] : *table) {
    if (entry.str() != "name") {
      problems.Add(entry.source().begin.line, "unknown key \"" + std::string(entry.str()) +
                                                  "\" in [" + std::string(key.str()) + "]");
    } else if (const auto text = value.value_exact<std::string>()) {
      name = *text;
    } else {
      problems.Add(entry.source().begin.line, std::string(key.str()) + ".name must be a string");
    }
  }
}

}  // namespace

// Too many bytes or a syntax error ends the load at once with a single message. After that, the
// section readers add to one shared SetupProblems while the whole root is walked, and the setup is
// handed out only if nothing was added.
LoadResult ParseSetup(std::string_view text, std::string_view displayName) {
  LoadResult result;
  Setup setup;
  // Counts the bytes as given, before any CR is taken out.
  if (text.size() > kMaxSetupBytes) {
    result.errors.push_back(std::string(displayName) + ": the file has " +
                            std::to_string(text.size()) + " bytes; a setup has at most " +
                            std::to_string(kMaxSetupBytes));
    return result;
  }
  setup.path = displayName;
  setup.text = WithoutCarriageReturns(text);

  toml::table root;
  try {
    // The text as written: a lone CR left beside a CR LF taken out must still
    // be refused.
    root = toml::parse(text, std::string(displayName));
  } catch (const toml::parse_error& error) {
    result.errors.push_back(
        std::string(displayName) + ":" + std::to_string(error.source().begin.line) + ":" +
        std::to_string(error.source().begin.column) + ": " + std::string(error.description()));
    return result;
  }

  SetupProblems problems(displayName);
  // A toml::table is walked in the order of its keys, not of the file, so problems arrive out of
  // line order and Messages has to sort them.
  for (const auto& [key, node] : root) {
    const std::string_view name = key.str();
    const auto line = key.source().begin.line;
    if (name == "name") {
      if (const auto value = node.value_exact<std::string>()) {
        setup.name = *value;
      } else {
        problems.Add(line, "name must be a string");
      }
    } else if (const auto input = IndexOf(kInputs, name)) {
      ReadInput(key, node, setup.inputs[*input], problems, result.warnings);
    } else if (const auto output = IndexOf(kOutputs, name)) {
      ReadOutput(key, node, setup.outputs[*output], problems);
    } else if (name == "alarm") {
      ReadAlarms(key, node, setup.alarms, problems);
    } else if (node.is_table()) {
      problems.Add(line, "unknown table [" + std::string(name) + "]");
    } else {
      problems.Add(line, "unknown key \"" + std::string(name) + "\"");
    }
  }
  // An input the file does not name is read in volts.
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    // Without this the values would stay empty and Value would give none for every code. A gain of
    // 1 and an offset of 0 make each value the volts themselves, and `scaled` stays false. An
    // input that is present but malformed doesn't come here: ReadInput has dealt with it.
    if (!root.contains(kInputs[i])) {
      setup.inputs[i].unit = "V";
      setup.inputs[i].values = LinearValues(1, 0);
    }
  }

  if (!problems.Empty()) {
    result.errors = problems.Messages();
    // Warnings may have been added by ReadInput before a later problem turned up; they are dropped
    // so that a refused file shows its errors alone.
    result.warnings.clear();
    return result;
  }
  result.setup = std::move(setup);
  return result;
}

}  // namespace volmira::setup
