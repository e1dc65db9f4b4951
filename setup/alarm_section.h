#pragma once

// The [[alarm]] tables of a setup file: each alarm's condition, how long it
// must hold, and what is done when it is raised and when it clears.

#include <toml++/toml.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "setup/setup.h"
#include "setup/setup_problems.h"

namespace volmira::setup {

// Appends to `alarms` each alarm of `node` (the value of the key `key`),
// adding to `problems` what is wrong.
void ReadAlarms(const toml::key& key, const toml::node& node, std::vector<AlarmSetup>& alarms,
                SetupProblems& problems);

// The duration of an alarm's `for`: a whole number then "ms", "s", "min" or
// "h", nothing else, at most 7 days; none when `text` is not one.
std::optional<std::chrono::milliseconds> ParseAlarmDuration(std::string_view text);

}  // namespace volmira::setup
