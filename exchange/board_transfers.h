#pragma once

// What the steps of a run need of a checked-out board: its report lengths and
// one write or read at a time, each bounded by the run's deadline. The window
// hands each transfer to the board's I/O thread on its own; the command line
// runs all of them on that thread in one job (HidDevice::RunAsOneJob).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "exchange/hid_backend.h"

namespace volmira {

using Deadline = std::chrono::steady_clock::time_point;

class BoardTransfers {
 public:
  virtual ~BoardTransfers() = default;
  virtual std::size_t OutputLength() const = 0;
  virtual std::size_t InputLength() const = 0;
  // One report of OutputLength() bytes from `buffer`, padded with zeros.
  virtual TransferResult Send(std::span<const std::uint8_t> buffer, Deadline deadline) = 0;
  // One report of InputLength() bytes into `buffer`, cut to fit.
  virtual TransferResult Receive(std::span<std::uint8_t> buffer, Deadline deadline) = 0;
};

}  // namespace volmira
