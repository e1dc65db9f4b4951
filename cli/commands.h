#pragma once

// What volmira-cli does once its command line is read, with everything that
// touches the system handed in (cli/environment.h).

#include <QStringList>
#include <cstdint>
#include <string>

#include "cli/environment.h"
#include "cli/record_loop.h"

namespace volmira::cli {

enum ExitCode { kExitDone = 0, kExitFailed = 1, kExitUsage = 2 };

// `arguments` as QCoreApplication::arguments() gives them, program first.
// Returns the exit status.
int RunCli(const QStringList& arguments, const CliEnvironment& environment);

// "120 rows, last 2.50980392156863 V 3.50980392156863 V, 2 gaps", and
// ", 3 dropped" when states for the broker were dropped.
std::string StatusLineText(const RecordProgress& progress, std::uint64_t dropped = 0);

}  // namespace volmira::cli
