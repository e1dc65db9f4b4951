/*
 * Reads the alarm values that can be judged alone: the outputs, command and notify actions, and
 * the text of a duration. ReadAlarmAction picks the reading by key name and stores a value once it
 * has passed its checks; a wrong one becomes a problem at its key's line and leaves what the
 * actions held. ParseAlarmDuration reports nothing itself, so its caller words the message.
 */
#include "setup/alarm_keys.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace volmira::setup {
namespace {

constexpr std::chrono::milliseconds kMaxHold = std::chrono::hours(24 * 7);
constexpr std::array<std::string_view, 4> kOutputs{"out1", "out2", "out3", "out4"};

std::uint32_t LineOf(const toml::key& key) {
  return key.source().begin.line;
}

// A wrong entry is reported and skipped while the loop goes on, so one pass tells of each bad
// output. Outputs the table does not name keep what `actions` held.
void Outputs(const toml::node& node, std::uint32_t line, const std::string& dotted,
             AlarmActions& actions, SetupProblems& problems) {
  const auto* table = node.as_table();
  if (table == nullptr) {
    problems.Add(line, dotted + " must be a table, as { out1 = 1 }");
    return;
  }
  for (const auto& [key, value] : *table) {
    std::optional<std::size_t> output;
    for (std::size_t i = 0; i < kOutputs.size(); ++i) {
      if (kOutputs[i] == key.str()) output = i;
    }
    if (!output) {
      problems.Add(LineOf(key),
                   dotted + ": unknown output \"" + std::string(key.str()) + "\" (out1 to out4)");
      continue;
    }
    // value_exact converts nothing, so 1.0 and true are refused as well as 2.
    const auto state = value.value_exact<std::int64_t>();
    if (!state || (*state != 0 && *state != 1)) {
      problems.Add(LineOf(key), dotted + "." + std::string(key.str()) + " must be 0 or 1");
      continue;
    }
    actions.outputs[*output] = *state == 1;
  }
}

}  // namespace

bool ReadAlarmAction(const toml::key& key, const toml::node& node, std::string_view prefix,
                     AlarmActions& actions, SetupProblems& problems) {
  const std::string_view name = key.str();
  const auto line = LineOf(key);
  const std::string dotted = std::string(prefix) + std::string(name);
  if (name == "outputs") {
    Outputs(node, line, dotted, actions, problems);
  } else if (name == "command") {
    const auto* array = node.as_array();
    bool good = array != nullptr && !array->empty();
    std::vector<std::string> argv;
    if (good) {
      for (const toml::node& element : *array) {
        const auto text = element.value_exact<std::string>();
        // Once false, `good` stays false: the strings gathered so far go with argv, and
        // actions.command is left as it was.
        good = good && text && !text->empty();
        if (good) argv.push_back(*text);
      }
    }
    if (!good) {
      problems.Add(line, dotted + " must be an array of one or more strings, none of them empty");
    } else {
      actions.command = std::move(argv);
    }
  } else if (name == "notify") {
    if (const auto value = node.value_exact<bool>()) {
      actions.notify = *value;
    } else {
      problems.Add(line, dotted + " must be true or false");
    }
  } else {
    return false;
  }
  // True for a wrong value too, so that the caller does not also report the key as unknown.
  return true;
}

std::optional<std::chrono::milliseconds> ParseAlarmDuration(std::string_view text) {
  std::uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The unsigned parse takes no sign or leading space and fails past 64 bits. "1.5h" parses as 1
  // and leaves ".5h", which matches no unit below.
  if (error != std::errc{} || end == text.data()) return std::nullopt;
  const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
  constexpr std::array<std::pair<std::string_view, std::int64_t>, 4> kUnits{
      {{"ms", 1}, {"s", 1000}, {"min", 60'000}, {"h", 3'600'000}}};
  for (const auto& [name, milliseconds] : kUnits) {
    if (unit != name) continue;
    // Checked before multiplying, so that no count wraps round to a small one.
    if (count > static_cast<std::uint64_t>(kMaxHold.count() / milliseconds)) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(count) * milliseconds);
  }
  return std::nullopt;
}

}  // namespace volmira::setup
