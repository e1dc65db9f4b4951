#pragma once

// Where the raw report descriptor of an attached device comes from. This is
// the one place that knows how the operating system exposes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace volmira {

// The descriptor of the device at `devicePath` as hidapi names it; nullopt
// when the path is not one this system's backend hands out or the descriptor
// cannot be read.
std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(const std::string& devicePath);

}  // namespace volmira
