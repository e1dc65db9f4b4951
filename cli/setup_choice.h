#pragma once

// The setup as volmira-cli's read prints it. Where the file is found and how
// it is read is the window's as well (setup/setup_reading.h).

#include <array>
#include <cstdint>
#include <string>

#include "setup/setup.h"
#include "setup/setup_reading.h"

namespace volmira::cli {

using setup::ReadSetup;
using setup::ReadSetupFile;
using setup::SetupFiles;
using setup::SetupPath;

// "Water temperature: 21.5 °C" for each input, for read: the setup's
// decimals, else the shortest text; "Input 1" for an input without a name;
// "no value" for a code whose scale gives none.
std::array<std::string, 2> ValueLines(const setup::Setup& setup,
                                      const std::array<std::uint8_t, 2>& inputs);

}  // namespace volmira::cli
