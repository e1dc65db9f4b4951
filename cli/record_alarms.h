#pragma once

// The alarms of a setup in `volmira-cli record`: what they switch joins the
// outputs the runs send, and what the program leaves to the window is said.

#include <array>
#include <optional>

#include "exchange/report.h"
#include "setup/setup.h"

namespace volmira::cli {

inline constexpr const char* kNotifyIgnored = "notify is for the window; volmira-cli ignores it";

// True when an alarm asks for notify, raised or cleared.
bool AsksToNotify(const setup::Setup& setup);

// The fields the runs send, with the outputs alarms set switched and the
// others left as the fields give them.
OutputStates WithAlarmOutputs(const OutputStates& fields,
                              const std::array<std::optional<bool>, 4>& set);

}  // namespace volmira::cli
