#pragma once

// Where the programs find the setup and how they read it: the file --setup
// names, else the one --default-setup names or else the user's own, each of
// these two only where it exists; read once, the setup and its hash from the
// same bytes, so that a recording's head names exactly what its values came
// from.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "setup/setup.h"

namespace volmira::setup {

struct SetupFiles {
  std::optional<std::string> given;     // --setup: must be there
  std::optional<std::string> fallback;  // --default-setup: replaces the user's own
};

// An environment variable; none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

// The file to read; none when no setup was asked for and none is in its
// default place. $XDG_CONFIG_HOME/volmira/setup.toml, with ~/.config for an
// unset or relative $XDG_CONFIG_HOME, is the user's own.
std::optional<std::filesystem::path> SetupPath(const SetupFiles& files,
                                               const EnvironmentLookup& variable);

struct ReadSetup {
  std::shared_ptr<const Setup> setup;  // none when there are errors
  std::string sha256;                  // of the file's bytes, lowercase hex
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// Reads the file once: the setup and its hash come from the same bytes.
ReadSetup ReadSetupFile(const std::filesystem::path& path);

// SHA-256 of `bytes`, 64 lowercase hex digits.
std::string Sha256Hex(const std::string& bytes);

}  // namespace volmira::setup
