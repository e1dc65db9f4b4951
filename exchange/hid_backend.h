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
  std::string path;  // the node; the kernel hands a freed node to the next device
  std::uint16_t vendorId = 0, productId = 0;
  std::uint16_t inputReportByteLength = 0;   // longest input report, report ID byte included
  std::uint16_t outputReportByteLength = 0;  // longest output report, report ID byte included
  // What tells one plug of a device from the next at the same path (on Linux
  // the HID instance, e.g. "0003:0925:1234.000B"); empty when unknown.
  std::string instance;

  bool operator==(const HidDeviceInfo&) const = default;
};

// How one transfer ended. The system's own words travel with a failure, so a
// message can say more than "it failed".
struct TransferResult {
  enum class Status {
    kDone,      // the report was taken, or one arrived
    kTimedOut,  // a read: no report arrived within its timeout
    kStuck,     // the call did not return within the bound; the board is stuck
    kGone,      // the device was unplugged
    kFailed,    // any other error, or the device could not be opened
  };

  Status status = Status::kFailed;
  std::string text;  // the system's description of a failure; empty when done

  static TransferResult Done() { return {Status::kDone, {}}; }
  explicit operator bool() const { return status == Status::kDone; }
};

class HidConnection {
 public:
  virtual ~HidConnection() = default;
  // Report ID first; done once the device has taken the whole report. May
  // block for as long as the device does not take it.
  virtual TransferResult Write(std::span<const std::uint8_t> report) = 0;
  // Report ID first (0 when the device does not number its reports); kTimedOut
  // when no report arrived within timeoutMs.
  virtual TransferResult Read(std::span<std::uint8_t> report, int timeoutMs) = 0;
  // The plug of the device this connection reached (HidDeviceInfo::instance);
  // empty when unknown.
  virtual std::string Instance() const { return {}; }
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;  // every attached HID device
  // nullptr when the device cannot be opened.
  virtual std::unique_ptr<HidConnection> Open(const std::string& path) = 0;
  // The instance of the device whose node `path` is now, looked up without
  // opening it; empty when there is none or no telling.
  virtual std::string InstanceAt(const std::string& /*path*/) { return {}; }
  // The USB port ("1-1.4", exchange/usb_port.h) of the device whose node
  // `path` is now; empty when it is not in a USB socket or there is no telling.
  virtual std::string UsbPortAt(const std::string& /*path*/) { return {}; }
  // True for a board the program plays itself, so that a window can say so.
  virtual bool IsSimulated() const { return false; }
};

}  // namespace volmira
