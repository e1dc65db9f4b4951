#pragma once

// The seam between the device controller and the operating system: a real
// backend talks to the kernel, a simulated one stands in for tests.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace volmira {

struct HidDeviceInfo {
  std::string path;  // unique per attached device
  std::uint16_t vendorId = 0, productId = 0;
  std::uint16_t inputReportByteLength = 0;   // longest input report, report ID byte included
  std::uint16_t outputReportByteLength = 0;  // longest output report, report ID byte included
};

class HidConnection {
 public:
  virtual ~HidConnection() = default;
  // Report ID first; true once the device has taken the report.
  virtual bool Write(std::span<const std::uint8_t> report) = 0;
  // Report ID first (0 when the device does not number its reports);
  // false on error or when no report arrived within timeoutMs.
  virtual bool Read(std::span<std::uint8_t> report, int timeoutMs) = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;  // every attached HID device
  // nullptr when the device cannot be opened.
  virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
};

}  // namespace volmira
