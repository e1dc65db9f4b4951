#pragma once

// The values of an alarm's keys that stand alone: its actions and its `for`.

#include <toml++/toml.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "setup/setup.h"
#include "setup/setup_problems.h"

namespace volmira::setup {

// Reads `key` into `actions` when it is one of an action's keys (outputs,
// command, notify), adding to `problems` what is wrong with its value; false
// when it is not one. `prefix` names the table in messages ("alarm.").
bool ReadAlarmAction(const toml::key& key, const toml::node& node, std::string_view prefix,
                     AlarmActions& actions, SetupProblems& problems);

// The duration of an alarm's `for`: a whole number then "ms", "s", "min" or
// "h", nothing else, at most 7 days; none when `text` is not one.
std::optional<std::chrono::milliseconds> ParseAlarmDuration(std::string_view text);

}  // namespace volmira::setup
