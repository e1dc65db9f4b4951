#pragma once

// What keeps the broker's password from other processes of the same user:
// the environment the process started with stays readable to them in
// /proc/PID/environ, and a dumpable process can be attached to or leave a
// core file holding its memory.

#include <optional>
#include <string>

namespace volmira::cli {

// The value of the environment variable `name`, taken out of the
// environment: its bytes are overwritten with NULs where they stand (unsetenv
// alone only drops the pointer to them), then it is unset. Call it before any
// thread starts: nothing guards the environment against a getenv meanwhile.
std::optional<std::string> TakeEnvironmentVariable(const char* name);

// No core dump, no ptrace by the user's other processes, and /proc/PID's
// files owned by root from now on.
void MakeUndumpable();

}  // namespace volmira::cli
