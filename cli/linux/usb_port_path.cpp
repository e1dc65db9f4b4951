#include "cli/linux/usb_port_path.h"

#include <system_error>

namespace volmira::cli {

std::optional<std::string> UsbPortPath(const std::string& board,
                                       const std::filesystem::path& hidrawClass) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (const fs::directory_entry& node : fs::directory_iterator(hidrawClass, error)) {
    const fs::path device = fs::canonical(node.path() / "device", error);
    if (error) {
      error.clear();  // gone meanwhile
      continue;
    }
    const std::string nodeName = node.path().filename().string();
    if (board != "/dev/" + nodeName && board != device.filename().string()) continue;
    // The HID identity starts with the bus, 0003 for USB; a board on
    // another bus has no USB port to go by.
    if (!device.filename().string().starts_with("0003:")) return std::nullopt;
    const fs::path usbInterface = device.parent_path();
    return usbInterface.parent_path().filename().string();
  }
  return std::nullopt;
}

}  // namespace volmira::cli
