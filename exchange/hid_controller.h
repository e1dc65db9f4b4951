#pragma once

// The list of attached HID devices and the check-out of one of them for the
// duration of an exchange. The controller and its devices belong to the
// thread that made the controller and take no locks. The open, every write
// and the read run on the device's own I/O thread, bounded by the run's
// deadline, either way; a step-by-step run's check-in closes the device on
// the calling thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "exchange/board.h"
#include "exchange/board_transfers.h"
#include "exchange/connection_calls.h"
#include "exchange/hid_backend.h"
#include "exchange/io_worker.h"

namespace volmira {

class HidDeviceController;

// One attached HID device as it was listed. Transfers work only while the
// device is checked out; the first one opens it, check-in closes it.
class HidDevice final : public BoardTransfers {
 public:
  // A read's own timeout ends `readMargin` before the deadline it is given.
  // `ioThreadStarts` runs on the I/O thread before each call (IoWorker).
  HidDevice(std::shared_ptr<HidBackend> backend, HidDeviceInfo info,
            std::chrono::milliseconds readMargin, std::function<void()> ioThreadStarts = {});
  HidDevice(const HidDevice&) = delete;
  HidDevice& operator=(const HidDevice&) = delete;
  ~HidDevice() override;

  const HidDeviceInfo& Info() const { return info_; }
  const std::string& Path() const { return info_.path; }
  std::uint16_t VendorID() const { return info_.vendorId; }
  std::uint16_t ProductID() const { return info_.productId; }
  std::uint16_t InputReportByteLength() const { return info_.inputReportByteLength; }
  std::uint16_t OutputReportByteLength() const { return info_.outputReportByteLength; }
  bool IsHeld() const { return held_; }
  // Unplugged while checked out; dropped from the list at check-in.
  bool IsGone() const { return gone_; }
  bool IsOpen() const;
  // A transfer overran its deadline and its call has not returned yet. Until
  // it does, every transfer fails at once without touching the device.
  bool IsStuck() const;

  // Each transfer runs on the I/O thread, the open with the first of them, and
  // the caller waits no longer than `deadline`. None begins once it has
  // passed: kTimedOut, as for a board that did not answer in time. An
  // exception from the device call is thrown on as IoCallFailed.

  // Sends one report of `count` bytes taken from `buffer`; beyond the end of
  // the buffer the report is padded with zeros. A count of 0 fails without I/O.
  TransferResult WriteFile(std::span<const std::uint8_t> buffer, std::size_t count,
                           std::size_t& bytesWritten, Deadline deadline);
  // Receives one report of `count` bytes; what does not fit in `buffer` is
  // dropped. kTimedOut when no report arrives by the read's own timeout, which
  // ends a margin before `deadline` and is worked out when the read call
  // begins; kStuck only when the call has not returned by `deadline`.
  TransferResult ReadFile(std::span<std::uint8_t> buffer, std::size_t count, std::size_t& bytesRead,
                          Deadline deadline);

  // Reports of the declared lengths, each transfer handed to the I/O thread
  // on its own.
  std::size_t OutputLength() const override { return OutputReportByteLength(); }
  std::size_t InputLength() const override { return InputReportByteLength(); }
  TransferResult Send(std::span<const std::uint8_t> buffer, Deadline deadline) override;
  TransferResult Receive(std::span<std::uint8_t> buffer, Deadline deadline) override;

  // Runs `job` on the I/O thread in a single hand-off. Its transfers call the
  // device directly: the first opens it, none starts once `deadline` has
  // passed, and the job's connection is closed on that thread as it ends.
  // kStuck when the job has not ended by `deadline`: it then runs on, and
  // the board is stuck until it returns. `job` must own what it touches. An
  // exception from the job is thrown on as IoCallFailed.
  TransferResult RunAsOneJob(std::function<void(BoardTransfers&)> job, Deadline deadline);

 private:
  friend class HidDeviceController;

  // Why no transfer may start at all, if there is a reason.
  TransferResult CanStart() const;
  IoWorker& Worker();
  // Runs `call` on the I/O thread and turns an overrun into kStuck.
  TransferResult Bounded(std::function<TransferResult(DeviceLink&)> call, Deadline deadline);
  void Close();

  std::shared_ptr<HidBackend> backend_;
  HidDeviceInfo info_;
  std::chrono::milliseconds readMargin_;
  std::function<void()> ioThreadStarts_;
  bool held_ = false;
  bool gone_ = false;
  // Shared with a call under way on the I/O thread, which may outlive the
  // check-in when it overran.
  std::shared_ptr<DeviceLink> link_;
  std::unique_ptr<IoWorker> worker_;  // started by the first transfer
};

// The variable a check-out fills. Destroying it checks the device back in, so a
// run that ends early, by an exception included, never strands the device.
class CheckedOutDevice {
 public:
  CheckedOutDevice() = default;
  CheckedOutDevice(const CheckedOutDevice&) = delete;
  CheckedOutDevice& operator=(const CheckedOutDevice&) = delete;
  CheckedOutDevice(CheckedOutDevice&& other) noexcept;
  CheckedOutDevice& operator=(CheckedOutDevice&& other) noexcept;
  ~CheckedOutDevice();

  explicit operator bool() const { return device_ != nullptr; }
  HidDevice* operator->() const { return device_; }
  HidDevice& operator*() const { return *device_; }
  HidDevice* get() const { return device_; }

 private:
  friend class HidDeviceController;

  void Release() noexcept;

  HidDeviceController* controller_ = nullptr;
  HidDevice* device_ = nullptr;
};

class HidDeviceController {
 public:
  // Lists the devices attached now. A run waits for its transfers no longer
  // than `transferBound` from its start; tests that stall boards by the
  // thousand shorten it. `ioThreadStarts` runs on a device's I/O thread
  // before each call: tests play a scheduler that runs it late.
  explicit HidDeviceController(std::unique_ptr<HidBackend> backend,
                               std::chrono::milliseconds transferBound = kTransferBound,
                               std::function<void()> ioThreadStarts = {});
  HidDeviceController(const HidDeviceController&) = delete;
  HidDeviceController& operator=(const HidDeviceController&) = delete;
  // Waits for no call still blocked in a stuck device: its I/O thread is
  // left to end once the call returns (IoWorker), and the call keeps the
  // backend its connection needs until then.
  ~HidDeviceController();

  // Checks in what `device` held, then hands out the first listed device
  // with these IDs that nobody holds, without opening it. On failure
  // `device` is left empty.
  bool CheckOutByID(CheckedOutDevice& device, std::uint16_t vendorId, std::uint16_t productId);
  // Closes the device, returns it to the list (or drops it if it was
  // unplugged meanwhile) and empties `device`.
  void CheckIn(CheckedOutDevice& device);

  // Lists the devices again after the system reported a change: entries still
  // attached keep their place, vanished ones go (or are marked gone while
  // held), new ones are appended. An entry is one plug of one device: a
  // different device, or the same one plugged again, at a listed path is a
  // removal and an addition. Never call it during a run.
  void Refresh();

  std::chrono::milliseconds TransferBound() const { return transferBound_; }
  std::size_t DeviceCount() const { return devices_.size(); }
  const HidDevice& Device(std::size_t index) const { return *devices_.at(index); }
  // I/O threads of dropped entries still waiting for a stuck call to return.
  std::size_t StrandedCallCount() const { return stranded_.size(); }

 private:
  std::chrono::milliseconds ReadMargin() const;
  void Drop(std::unique_ptr<HidDevice>& entry);
  void ReapStranded();

  // Shared with every call into a device, which may outlive the controller.
  std::shared_ptr<HidBackend> backend_;
  std::chrono::milliseconds transferBound_;
  std::function<void()> ioThreadStarts_;
  // Left to end on their own when the controller goes, as a stuck device's.
  std::vector<std::unique_ptr<IoWorker>> stranded_;
  std::vector<std::unique_ptr<HidDevice>> devices_;
};

}  // namespace volmira
