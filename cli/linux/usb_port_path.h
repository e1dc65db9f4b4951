#pragma once

// Where a board is plugged in, by the kernel's name for its USB port
// ("1-1.4": bus 1, port 1, then port 4 of the hub there): unlike the hidraw
// number or the HID identity it stays the same across replugs and reboots,
// so a board keeps its name on the broker.

#include <filesystem>
#include <optional>
#include <string>

namespace volmira::cli {

// The port of the board `board` names, by node ("/dev/hidraw3") or identity
// ("0003:0925:1234.000B") as --board takes them; none when no such board is
// attached or it is not on USB. `hidrawClass` is sysfs's list of hidraw
// nodes, each with a link "device" to its HID device, which sits in the USB
// interface ("1-1.4:1.0") of the USB device ("1-1.4").
std::optional<std::string> UsbPortPath(
    const std::string& board, const std::filesystem::path& hidrawClass = "/sys/class/hidraw");

}  // namespace volmira::cli
