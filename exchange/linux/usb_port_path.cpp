#include "exchange/linux/usb_port_path.h"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "exchange/usb_port.h"

namespace volmira {

namespace {

bool IsNumber(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The port of the USB device the HID device `device` belongs to, when its
// parent is one of that device's interfaces, "PORT:CONFIG.INTERFACE" inside
// "PORT". A device made through uhid sits under the uhid misc device instead,
// and an I2C one under its controller: neither has a port.
std::optional<std::string> PortOfHidDevice(const std::filesystem::path& device) {
  const std::string usbInterface = device.parent_path().filename().string();
  const std::string usbDevice = device.parent_path().parent_path().filename().string();
  const std::string_view interface = usbInterface;
  if (!interface.starts_with(usbDevice + ":") || !IsUsbPortName(usbDevice)) return std::nullopt;
  // CONFIG.INTERFACE: two numbers.
  const std::string_view numbers = interface.substr(usbDevice.size() + 1);
  const std::size_t dot = numbers.find('.');
  if (dot == std::string_view::npos || !IsNumber(numbers.substr(0, dot)) ||
      !IsNumber(numbers.substr(dot + 1))) {
    return std::nullopt;
  }
  return usbDevice;
}

}  // namespace

std::optional<std::string> UsbPortPath(const std::string& board,
                                       const std::filesystem::path& hidrawClass) {
  namespace fs = std::filesystem;
  if (board.starts_with(kUsbPortPrefix)) {
    std::string port = board.substr(kUsbPortPrefix.size());
    if (!IsUsbPortName(port)) return std::nullopt;
    return port;
  }
  std::error_code error;
  for (const fs::directory_entry& node : fs::directory_iterator(hidrawClass, error)) {
    const fs::path device = fs::canonical(node.path() / "device", error);
    if (error) {
      error.clear();  // gone meanwhile
      continue;
    }
    const std::string nodeName = node.path().filename().string();
    if (board != "/dev/" + nodeName && board != device.filename().string()) continue;
    return PortOfHidDevice(device);
  }
  return std::nullopt;
}

}  // namespace volmira
