#pragma once

// The backend the application runs on: hidapi over the kernel's hidraw nodes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira {

// hidapi hands over the data of a device without report IDs without the
// leading 0. Puts the `received` bytes of a read into `report` (report ID
// first), the ID 0 in front for such a device, and zeros behind a short read;
// what does not fit is dropped.
void FrameReceivedReport(std::span<const std::uint8_t> received, bool usesReportIds,
                         std::span<std::uint8_t> report);

// hidapi keeps process-wide state between hid_init and hid_exit, so keep one
// backend alive at a time.
class HidapiBackend : public HidBackend {
 public:
  // Throws std::runtime_error when hidapi cannot start.
  HidapiBackend();
  HidapiBackend(const HidapiBackend&) = delete;
  HidapiBackend& operator=(const HidapiBackend&) = delete;
  ~HidapiBackend() override;

  // A device whose report descriptor cannot be read or parsed is listed with
  // vendor and product ID 0, so that it never passes for a board. Each entry
  // carries the kernel's name for this plug of the device.
  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
  std::string InstanceAt(const std::string& path) override;
  std::string UsbPortAt(const std::string& path) override;

 private:
  // hidapi keeps one error text for the whole process, which hid_enumerate
  // and hid_open_path rewrite (freeing the old one) and hid_error(NULL)
  // reads; a listing on the main thread and an open on an I/O thread would
  // otherwise free it under each other. A member suffices: only one backend
  // lives at a time. An open that blocks holds a listing up for as long.
  std::mutex globalErrorCalls_;
};

}  // namespace volmira
