#pragma once

// One [in1] or [in2] table of a setup file: its names, its display and at
// most one scale, worked out over the 256 codes.

#include <toml++/toml.h>

#include <string>
#include <vector>

#include "setup/setup.h"
#include "setup/setup_problems.h"

namespace volmira::setup {

// Fills `input` from `node` (the value of the key `key`), adding to `problems`
// what is wrong and to `warnings` the codes the scale gives no number for.
void ReadInput(const toml::key& key, const toml::node& node, InputSetup& input,
               SetupProblems& problems, std::vector<std::string>& warnings);

}  // namespace volmira::setup
