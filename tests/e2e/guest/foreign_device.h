#pragma once

// A HID device that is not the board (USB 1209:0001 unless told otherwise,
// 8-byte reports), made through uhid by the guest test itself, which counts
// every output report a program sends it.

#include <cstdint>
#include <string>

namespace volmira::e2e {

inline constexpr std::uint16_t kForeignVendorId = 0x1209;
inline constexpr std::uint16_t kForeignProductId = 0x0001;

inline constexpr std::uint16_t kBusUsb = 0x03;
inline constexpr std::uint16_t kBusBluetooth = 0x05;

// What the kernel names a HID device by: "BBBB:VVVV:PPPP.NNNN".
struct HidIds {
  std::uint16_t bus = kBusUsb;
  std::uint16_t vendor = kForeignVendorId;
  std::uint16_t product = kForeignProductId;
};

class ForeignDevice {
 public:
  // Plugs it in. Throws std::runtime_error.
  explicit ForeignDevice(HidIds ids = {});
  ForeignDevice(const ForeignDevice&) = delete;
  ForeignDevice& operator=(const ForeignDevice&) = delete;
  // Unplugs it.
  ~ForeignDevice();

  // Output reports received since it was plugged in.
  int OutputsReceived();

 private:
  int fd_ = -1;
  int outputs_ = 0;
};

// "/dev/hidrawN" of the device with these IDs, or "" while there is none.
std::string HidrawNodeOf(std::uint16_t vendorId, std::uint16_t productId);

// Waits until the device with these IDs has a node, and returns it. Throws
// std::runtime_error after kStepBound.
std::string WaitForHidrawNode(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace volmira::e2e
