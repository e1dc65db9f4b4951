#pragma once

// The name a board goes by on the broker. It goes into topics and into
// Home Assistant's identifiers, where "/", "+", "#" or spaces would break
// them, so only letters, digits, "-" and "_" are allowed.

#include <optional>
#include <string>
#include <string_view>

namespace volmira::mqtt {

// Empty when `name` can be used; otherwise an English message saying why not.
std::string DeviceNameProblem(std::string_view name);

// Every byte that is not allowed in a name becomes "_".
std::string SanitizedName(std::string_view text);

// The host's name, then "_" and the board's USB port path when a board is
// named (the kernel's name for the port, e.g. "1-1.4", which becomes
// "1-1_4"), both sanitised: the same board on the same port keeps its name
// across restarts, two boards on one host differ.
std::string DefaultDeviceName(std::string_view hostName,
                              const std::optional<std::string>& usbPortPath);

// This machine's host name, from gethostname(); "volmira" when it has none.
std::string LocalHostName();

}  // namespace volmira::mqtt
