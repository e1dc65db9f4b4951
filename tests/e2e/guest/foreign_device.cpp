#include "foreign_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "simulator_process.h"

namespace volmira::e2e {

namespace {

// Vendor-defined, no report IDs: one 8-byte input and one 8-byte output
// report, the same shapes as the board's, so that nothing but its IDs tells
// it apart.
constexpr std::array<std::uint8_t, 28> kReportDescriptor{
    0x06, 0x00, 0xFF,  // Usage Page (vendor defined)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x02,        //   Usage (2)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x03,        //   Usage (3)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

void Send(int fd, const uhid_event& event) {
  if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
    throw std::system_error(errno, std::system_category(), "writing /dev/uhid");
  }
}

}  // namespace

ForeignDevice::ForeignDevice(HidIds ids)
    : fd_(::open("/dev/uhid", O_RDWR | O_CLOEXEC | O_NONBLOCK)) {
  if (fd_ < 0) throw std::system_error(errno, std::system_category(), "opening /dev/uhid");
  uhid_event event{};
  event.type = UHID_CREATE2;
  auto& create = event.u.create2;
  std::snprintf(reinterpret_cast<char*>(create.name), sizeof create.name, "%s",
                "Volmira e2e foreign device");
  create.rd_size = kReportDescriptor.size();
  create.bus = ids.bus;
  create.vendor = ids.vendor;
  create.product = ids.product;
  std::copy(kReportDescriptor.begin(), kReportDescriptor.end(), create.rd_data);
  try {
    Send(fd_, event);
  } catch (...) {
    ::close(fd_);
    throw;
  }
}

ForeignDevice::~ForeignDevice() {
  uhid_event event{};
  event.type = UHID_DESTROY;
  // Closing /dev/uhid removes the device as well; the explicit unplug only
  // makes it happen before the close returns.
  (void)::write(fd_, &event, sizeof event);
  ::close(fd_);
}

int ForeignDevice::OutputsReceived() {
  uhid_event event{};
  while (::read(fd_, &event, sizeof event) > 0) {
    if (event.type == UHID_OUTPUT) ++outputs_;
  }
  return outputs_;
}

std::string HidrawNodeOf(std::uint16_t vendorId, std::uint16_t productId) {
  // /sys/class/hidraw/hidrawN/device names the HID device: "BBBB:VVVV:PPPP.NNNN".
  std::array<char, 16> ids{};
  std::snprintf(ids.data(), ids.size(), ":%04X:%04X.", vendorId, productId);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/sys/class/hidraw", error)) {
    const auto device = std::filesystem::read_symlink(entry.path() / "device", error);
    if (!error && device.filename().string().find(ids.data()) != std::string::npos) {
      return "/dev/" + entry.path().filename().string();
    }
  }
  return {};
}

std::string WaitForHidrawNode(std::uint16_t vendorId, std::uint16_t productId) {
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string node = HidrawNodeOf(vendorId, productId);
    if (!node.empty() && ::access(node.c_str(), F_OK) == 0) return node;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("no hidraw node for the device came up");
}

}  // namespace volmira::e2e
