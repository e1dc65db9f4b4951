#pragma once

// What a row's note says of an alarm's command, e.g.
//   alarm fan command ended: exit 3: no route to host
//   alarm fan command: SIGTERM after 60 s
//   alarm fan command: cannot start: No such file or directory

#include <cstddef>
#include <string>
#include <string_view>

#include "alarm/linux/command_runner.h"

namespace volmira {

inline constexpr std::size_t kErrorLineLimit = 200;

// The first line of a command's standard error as a note may carry it: at
// most kErrorLineLimit bytes, cut between characters, with no line end;
// control characters and bytes that are not UTF-8 become '?', a tab a space,
// and ';', which joins a row's notes, a ','.
std::string FirstErrorLine(std::string_view errorBytes);

// Empty for a start, which the alarm's own note already says.
std::string CommandStartNote(std::string_view alarm, const CommandStart& start);
std::string CommandEventNote(std::string_view alarm, const CommandEvent& event);

}  // namespace volmira
