#include "exchange/hid_controller.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "exchange/unplug_signs.h"

namespace volmira {

namespace {

TransferResult Failure(TransferResult::Status status, std::string text) {
  return {status, std::move(text)};
}

}  // namespace

HidDevice::HidDevice(HidBackend& backend, HidDeviceInfo info, std::chrono::milliseconds readMargin)
    : backend_(backend), info_(std::move(info)), readMargin_(readMargin) {}

HidDevice::~HidDevice() = default;

bool HidDevice::IsStuck() const {
  return worker_ && worker_->Busy();
}

TransferResult HidDevice::EnsureOpen() {
  // Once the device is gone its path may already name another device, which
  // is a different entry; never open that through this one.
  if (!held_ || gone_) return Failure(TransferResult::Status::kGone, "the device was unplugged");
  if (IsStuck()) {
    return Failure(TransferResult::Status::kStuck, "an earlier transfer has not returned yet");
  }
  if (!connection_) {
    errno = 0;
    connection_ = backend_.Open(info_.path);
    if (!connection_) {
      // The system's reason, when the backend's last call left one.
      const int reason = errno;
      const std::string failure =
          "cannot open " + info_.path +
          (reason != 0 ? ": " + std::string(std::strerror(reason)) : std::string());
      // An unplug between the listing and the open: the node is gone (or
      // going) before the system's notice of it arrives.
      if (ErrorNumberSaysUnplugged(reason)) return Failure(TransferResult::Status::kGone, failure);
      // Plugged back in before that notice, the next device may already hold
      // the node, not yet opened up to us by udev: refused, it is still not
      // this entry's device. Another instance there says so for sure.
      const std::string there =
          info_.instance.empty() ? std::string() : backend_.InstanceAt(info_.path);
      if (!there.empty() && there != info_.instance) {
        return Failure(TransferResult::Status::kGone, info_.path + " is another device now");
      }
      return Failure(TransferResult::Status::kFailed, failure);
    }
    // Unplugged before the system's notice came, the device may have left its
    // node to the next one plugged in: never talk to that one.
    if (!info_.instance.empty() && connection_->Instance() != info_.instance) {
      connection_.reset();
      return Failure(TransferResult::Status::kGone, info_.path + " is another device now");
    }
  }
  return TransferResult::Done();
}

TransferResult HidDevice::Bounded(std::function<TransferResult(HidConnection&)> call,
                                  Deadline deadline) {
  if (!worker_) worker_ = std::make_unique<IoWorker>();
  auto result = std::make_shared<TransferResult>();
  const auto outcome = worker_->Run(
      [connection = connection_, result, call = std::move(call)] { *result = call(*connection); },
      deadline);
  switch (outcome) {
    case IoWorker::Outcome::kFinished:
      return *result;
    case IoWorker::Outcome::kOverran:
      // The call keeps the connection; it is closed when the call returns.
      connection_.reset();
      return Failure(TransferResult::Status::kStuck, "the device did not answer in time");
    case IoWorker::Outcome::kBusy:
      break;
  }
  return Failure(TransferResult::Status::kStuck, "an earlier transfer has not returned yet");
}

void HidDevice::Close() {
  connection_.reset();
}

TransferResult HidDevice::WriteFile(std::span<const std::uint8_t> buffer, std::size_t count,
                                    std::size_t& bytesWritten, Deadline deadline) {
  bytesWritten = 0;
  if (count == 0) return Failure(TransferResult::Status::kFailed, "no output report declared");
  if (auto opened = EnsureOpen(); !opened) return opened;
  // The call owns its copy: after an overrun it outlives this run's buffer.
  std::vector<std::uint8_t> report(count, 0);
  std::copy_n(buffer.begin(), std::min(count, buffer.size()), report.begin());
  TransferResult written = Bounded(
      [report = std::move(report)](HidConnection& connection) { return connection.Write(report); },
      deadline);
  if (written) bytesWritten = count;
  return written;
}

TransferResult HidDevice::ReadFile(std::span<std::uint8_t> buffer, std::size_t count,
                                   std::size_t& bytesRead, Deadline deadline) {
  bytesRead = 0;
  if (count == 0) return Failure(TransferResult::Status::kFailed, "no input report declared");
  if (auto opened = EnsureOpen(); !opened) return opened;
  const auto left = std::chrono::floor<std::chrono::milliseconds>(std::max(
      deadline - readMargin_ - std::chrono::steady_clock::now(), Deadline::duration::zero()));
  auto report = std::make_shared<std::vector<std::uint8_t>>(count, 0);
  TransferResult read =
      Bounded([report, timeoutMs = static_cast<int>(left.count())](
                  HidConnection& connection) { return connection.Read(*report, timeoutMs); },
              deadline);
  if (!read) return read;
  std::copy_n(report->begin(), std::min(count, buffer.size()), buffer.begin());
  bytesRead = count;
  return read;
}

CheckedOutDevice::CheckedOutDevice(CheckedOutDevice&& other) noexcept
    : controller_(std::exchange(other.controller_, nullptr)),
      device_(std::exchange(other.device_, nullptr)) {}

CheckedOutDevice& CheckedOutDevice::operator=(CheckedOutDevice&& other) noexcept {
  if (this != &other) {
    Release();
    controller_ = std::exchange(other.controller_, nullptr);
    device_ = std::exchange(other.device_, nullptr);
  }
  return *this;
}

CheckedOutDevice::~CheckedOutDevice() {
  Release();
}

void CheckedOutDevice::Release() noexcept {
  if (controller_ != nullptr) controller_->CheckIn(*this);
}

HidDeviceController::HidDeviceController(std::unique_ptr<HidBackend> backend,
                                         std::chrono::milliseconds transferBound)
    : backend_(std::move(backend)), transferBound_(transferBound) {
  for (auto& info : backend_->Enumerate()) {
    devices_.push_back(std::make_unique<HidDevice>(*backend_, std::move(info), ReadMargin()));
  }
}

std::chrono::milliseconds HidDeviceController::ReadMargin() const {
  return std::min(kReadEndsBeforeBound, transferBound_ / 4);
}

HidDeviceController::~HidDeviceController() = default;

bool HidDeviceController::CheckOutByID(CheckedOutDevice& device, std::uint16_t vendorId,
                                       std::uint16_t productId) {
  CheckIn(device);
  ReapStranded();
  const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& entry) {
    return !entry->held_ && entry->VendorID() == vendorId && entry->ProductID() == productId;
  });
  if (found == devices_.end()) return false;
  (*found)->held_ = true;
  device.controller_ = this;
  device.device_ = found->get();
  return true;
}

void HidDeviceController::CheckIn(CheckedOutDevice& device) {
  HidDevice* const held = std::exchange(device.device_, nullptr);
  device.controller_ = nullptr;
  if (held == nullptr) return;
  held->Close();
  held->held_ = false;
  if (held->gone_) {
    const auto entry = std::find_if(devices_.begin(), devices_.end(),
                                    [held](const auto& e) { return e.get() == held; });
    if (entry != devices_.end()) {
      Drop(*entry);
      devices_.erase(entry);
    }
  }
}

void HidDeviceController::Drop(std::unique_ptr<HidDevice>& entry) {
  // Joining a thread blocked in a stuck device would freeze the caller; it is
  // kept until its call returns instead.
  if (entry->worker_ && entry->worker_->Busy()) stranded_.push_back(std::move(entry->worker_));
}

void HidDeviceController::ReapStranded() {
  std::erase_if(stranded_, [](const auto& worker) { return !worker->Busy(); });
}

void HidDeviceController::Refresh() {
  ReapStranded();
  std::vector<HidDeviceInfo> attached = backend_->Enumerate();
  const auto isAttached = [&attached](const HidDeviceInfo& info) {
    return std::find(attached.begin(), attached.end(), info) != attached.end();
  };

  std::erase_if(devices_, [&](auto& entry) {
    if (entry->gone_ || isAttached(entry->info_)) return false;
    if (entry->held_) {
      entry->gone_ = true;
      return false;
    }
    Drop(entry);
    return true;
  });

  for (auto& info : attached) {
    const bool listed = std::any_of(devices_.begin(), devices_.end(), [&info](const auto& entry) {
      return !entry->gone_ && entry->info_ == info;
    });
    if (!listed) {
      devices_.push_back(std::make_unique<HidDevice>(*backend_, std::move(info), ReadMargin()));
    }
  }
}

}  // namespace volmira
