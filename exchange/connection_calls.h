#pragma once

// The calls into a device that both ways of running a transfer make: the open
// with its checks, a write, a read. A write or a read touches only its
// connection and buffers of its own. The open is the backend's, and hidapi's
// (0.13, Linux) may block: the kernel's open of a hidraw node wakes a
// suspended USB device first, and hidapi asks udev about the device. It also
// writes hidapi's process-wide error text, so a failed open is told by errno,
// the thread's own. Both ways open on the I/O thread, within the run's bound.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "exchange/board_transfers.h"
#include "exchange/hid_backend.h"

namespace volmira {

// One device's connection as the I/O thread uses it: opened by the first
// transfer, closed when the link goes. Every transfer is bounded by the run's
// deadline and looks at the clock as it begins, on the thread that makes it:
// none begins once the deadline has passed, and a read waits only for what is
// left of the run.
class DeviceLink {
 public:
  DeviceLink(std::shared_ptr<HidBackend> backend, HidDeviceInfo info,
             std::chrono::milliseconds readMargin)
      : backend_(std::move(backend)), info_(std::move(info)), readMargin_(readMargin) {}

  bool IsOpen() const { return connection_ != nullptr; }
  TransferResult Write(std::span<const std::uint8_t> report, Deadline deadline);
  // The whole report lands in `report`, report ID first.
  TransferResult Read(std::span<std::uint8_t> report, Deadline deadline);

 private:
  TransferResult Ready(Deadline deadline);

  // Shared: a call left running as the program ends still uses the backend
  // its connection came from.
  const std::shared_ptr<HidBackend> backend_;
  const HidDeviceInfo info_;
  const std::chrono::milliseconds readMargin_;
  std::shared_ptr<HidConnection> connection_;
};

// Opens the device `info` lists into `connection`. kGone when its node is
// gone or holds another device by now; kFailed for any other refusal.
TransferResult OpenListedDevice(HidBackend& backend, const HidDeviceInfo& info,
                                std::shared_ptr<HidConnection>& connection);

// The report a write sends: `count` bytes of `buffer`, zeros past its end.
std::vector<std::uint8_t> PaddedReport(std::span<const std::uint8_t> buffer, std::size_t count);

// What is left of a read's own timeout: it ends `margin` before the deadline,
// never below 0.
int ReadTimeoutMs(Deadline deadline, std::chrono::milliseconds margin);

TransferResult NoOutputReport();
TransferResult NoInputReport();
TransferResult DeadlinePassed();
// A transfer not begun because the run's time was up before it: the board has
// not answered within the bound, yet no call into it is under way.
TransferResult NoTimeLeft();

}  // namespace volmira
