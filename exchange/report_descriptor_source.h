#pragma once

// What the operating system tells of an attached device besides its node: the
// raw report descriptor and the name of this plug of the device. This is the
// one place that knows where the system keeps them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace volmira {

// The descriptor of the device at `devicePath` as hidapi names it; nullopt
// when the path is not one this system's backend hands out or the descriptor
// cannot be read.
std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(const std::string& devicePath);

// The name the kernel gave this plug of the device at `devicePath` (on Linux
// the HID instance, e.g. "0003:0925:1234.000B", new for every plug); empty
// when there is no such device or the path is not one of ours.
std::string ReadDeviceInstance(const std::string& devicePath);

}  // namespace volmira
