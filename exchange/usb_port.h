#pragma once

// The kernel's name for a USB port, "1-1.4": bus 1, port 1 of its root hub,
// then port 4 of the hub there. Unlike a hidraw node or a HID identity it
// names the socket, so it stays the same across replugs and reboots.

#include <string_view>

namespace volmira {

// What --board writes in front of a port: usb:1-1.4.
inline constexpr std::string_view kUsbPortPrefix = "usb:";

// Digits, a dash, digits, then any number of .digits: "1-1.4", "3-2".
bool IsUsbPortName(std::string_view text);

}  // namespace volmira
