#pragma once

// The calls into a device that both ways of running a transfer make: the open
// with its checks, a write, a read. A write or a read touches only its
// connection and buffers of its own. The open is the backend's, and hidapi's
// (0.13, Linux) may block: the kernel's open of a hidraw node wakes a
// suspended USB device first, and hidapi asks udev about the device. It also
// writes hidapi's process-wide error text, so a failed open is told by errno,
// the thread's own. Step by step the open runs on the caller's thread with no
// bound; in one job it runs on the I/O thread, within the run's.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "exchange/board_transfers.h"
#include "exchange/hid_backend.h"

namespace volmira {

// Opens the device `info` lists into `connection`. kGone when its node is
// gone or holds another device by now; kFailed for any other refusal.
TransferResult OpenListedDevice(HidBackend& backend, const HidDeviceInfo& info,
                                std::shared_ptr<HidConnection>& connection);

// The report a write sends: `count` bytes of `buffer`, zeros past its end.
std::vector<std::uint8_t> PaddedReport(std::span<const std::uint8_t> buffer, std::size_t count);

// What is left of a read's own timeout: it ends `margin` before the deadline,
// never below 0.
int ReadTimeoutMs(Deadline deadline, std::chrono::milliseconds margin);

// Reads one report of `count` bytes and keeps what fits in `buffer`.
TransferResult ReadInto(HidConnection& connection, std::span<std::uint8_t> buffer,
                        std::size_t count, int timeoutMs);

TransferResult NoOutputReport();
TransferResult NoInputReport();
TransferResult DeadlinePassed();

}  // namespace volmira
