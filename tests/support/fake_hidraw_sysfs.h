#pragma once

// A copy of sysfs's layout for hidraw nodes, in a folder of its own removed
// with everything in it: each node of class/hidraw has a link "device" to its
// HID device, which sits in the USB interface ("1-1.4:1.0") of the USB device
// named by its port ("1-1.4"), under the uhid misc device for a board made
// through /dev/uhid, or wherever a test puts it.

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace volmira::test {

class FakeHidrawSysfs {
 public:
  FakeHidrawSysfs() {
    std::string folder = (std::filesystem::temp_directory_path() / "volmira-sysfs-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = folder;
  }
  FakeHidrawSysfs(const FakeHidrawSysfs&) = delete;
  FakeHidrawSysfs& operator=(const FakeHidrawSysfs&) = delete;
  ~FakeHidrawSysfs() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path ClassDir() const { return root_ / "class/hidraw"; }

  // hidrawN for the HID device `identity` in interface 0 of the USB device at
  // `port`, behind the hubs its port names ("1-1.4" is port 4 of the hub at
  // "1-1").
  void PlugUsb(const std::string& node, const std::string& port, const std::string& identity) {
    const std::string::size_type dash = port.find('-');
    std::filesystem::path device =
        root_ / "devices/pci0000:00/0000:00:14.0" / ("usb" + port.substr(0, dash));
    for (std::string::size_type end = port.find('.', dash); end != std::string::npos;
         end = port.find('.', end + 1)) {
      device /= port.substr(0, end);
    }
    device = device / port / (port + ":1.0") / identity;
    Link(node, device);
  }

  // hidrawN for a HID device made through /dev/uhid: no USB interface above it.
  void PlugUhid(const std::string& node, const std::string& identity) {
    Link(node, root_ / "devices/virtual/misc/uhid" / identity);
  }

  // hidrawN whose "device" link leads to `device`, made here.
  void Link(const std::string& node, const std::filesystem::path& device) {
    std::filesystem::create_directories(device);
    std::filesystem::create_directories(ClassDir() / node);
    std::filesystem::create_directory_symlink(device, ClassDir() / node / "device");
  }

  // The node and its HID device go, as the kernel removes them at an unplug.
  void Unplug(const std::string& node) {
    std::filesystem::remove_all(std::filesystem::canonical(ClassDir() / node / "device"));
    std::filesystem::remove_all(ClassDir() / node);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace volmira::test
