#pragma once

// The USB port a board is plugged into (exchange/usb_port.h), found through
// sysfs.

#include <filesystem>
#include <optional>
#include <string>

namespace volmira {

// The port of the board `board` names, by node ("/dev/hidraw3") or identity
// ("0003:0925:1234.000B") as --board takes them; for "usb:1-1.4" the port it
// names, attached or not. None when no such board is attached or its HID
// device does not sit in a USB interface, as a uhid board's does not.
// `hidrawClass` is sysfs's list of hidraw nodes, each with a link "device" to
// its HID device, which sits in the USB interface ("1-1.4:1.0") of the USB
// device ("1-1.4").
std::optional<std::string> UsbPortPath(
    const std::string& board, const std::filesystem::path& hidrawClass = "/sys/class/hidraw");

}  // namespace volmira
