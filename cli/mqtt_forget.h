#pragma once

// `volmira-cli mqtt forget`: clears what a board left retained on the broker,
// so that a board taken out of service leaves no device in Home Assistant
// and no last state behind.

#include "cli/command_line.h"
#include "cli/environment.h"
#include "mqtt/retained_sweep.h"

namespace volmira::cli {

// The topics cleared go to standard output, one a line; problems to standard
// error. Returns the exit status.
int ForgetOnBroker(const CliOptions& options, const CliEnvironment& environment,
                   const mqtt::SweepTimes& times = {});

}  // namespace volmira::cli
