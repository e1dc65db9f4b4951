#pragma once

// The setup volmira-cli reads for read and record: the file --setup names,
// else the one --default-setup names or else the user's own, each of these
// two only where it exists. Read once, at start: a later change to the file
// is not seen.

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/environment.h"
#include "setup/setup.h"

namespace volmira::cli {

struct SetupFiles {
  std::optional<std::string> given;     // --setup: must be there
  std::optional<std::string> fallback;  // --default-setup: replaces the user's own
};

// The file to read; none when no setup was asked for and none is in its
// default place. $XDG_CONFIG_HOME/volmira/setup.toml, with ~/.config for an
// unset or relative $XDG_CONFIG_HOME, is the user's own.
std::optional<std::filesystem::path> SetupPath(const SetupFiles& files,
                                               const VariableLookup& variable);

struct ReadSetup {
  std::shared_ptr<const setup::Setup> setup;  // none when there are errors
  std::string sha256;                         // of the file's bytes, lowercase hex
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
};

// Reads the file once: the setup and its hash come from the same bytes.
ReadSetup ReadSetupFile(const std::filesystem::path& path);

// SHA-256 of `bytes`, 64 lowercase hex digits.
std::string Sha256Hex(const std::string& bytes);

// "Water temperature: 21.5 °C" for each input, for read: the setup's
// decimals, else the shortest text; "Input 1" for an input without a name;
// "no value" for a code whose scale gives none.
std::array<std::string, 2> ValueLines(const setup::Setup& setup,
                                      const std::array<std::uint8_t, 2>& inputs);

}  // namespace volmira::cli
