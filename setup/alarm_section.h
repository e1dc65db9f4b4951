#pragma once

// The [[alarm]] tables of a setup file: each alarm's condition, how long it
// must hold, and what is done when it is raised and when it clears.

#include <toml++/toml.h>

#include <vector>

#include "setup/setup.h"
#include "setup/setup_problems.h"

namespace volmira::setup {

// Appends to `alarms` each alarm of `node` (the value of the key `key`),
// adding to `problems` what is wrong.
void ReadAlarms(const toml::key& key, const toml::node& node, std::vector<AlarmSetup>& alarms,
                SetupProblems& problems);

}  // namespace volmira::setup
