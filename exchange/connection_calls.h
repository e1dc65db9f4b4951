#pragma once

// The calls into an open device that both ways of running a transfer make, on
// whichever thread they run: the open with its checks, a write, a read. What
// they touch is theirs or shared read-only, so they are safe on the I/O thread.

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
