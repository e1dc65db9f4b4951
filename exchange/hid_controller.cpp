#include "exchange/hid_controller.h"

#include <algorithm>
#include <utility>

namespace volmira {

HidDevice::HidDevice(HidBackend& backend, HidDeviceInfo info)
    : backend_(backend), info_(std::move(info)) {}

bool HidDevice::EnsureOpen() {
  // Once the device is gone its path may already name a re-plugged board,
  // which is a different entry; never open that through this one.
  if (!held_ || gone_) return false;
  if (!connection_) connection_ = backend_.Open(info_.path);
  return connection_ != nullptr;
}

bool HidDevice::WriteFile(std::span<const std::uint8_t> buffer, std::size_t count,
                          std::size_t& bytesWritten) {
  bytesWritten = 0;
  if (count == 0 || !EnsureOpen()) return false;
  bool written = false;
  if (count <= buffer.size()) {
    written = connection_->Write(buffer.first(count));
  } else {
    std::vector<std::uint8_t> padded(count, 0);
    std::copy(buffer.begin(), buffer.end(), padded.begin());
    written = connection_->Write(padded);
  }
  if (written) bytesWritten = count;
  return written;
}

bool HidDevice::ReadFile(std::span<std::uint8_t> buffer, std::size_t count, std::size_t& bytesRead,
                         std::chrono::milliseconds timeout) {
  bytesRead = 0;
  if (count == 0 || !EnsureOpen()) return false;
  const auto timeoutMs = static_cast<int>(timeout.count());
  if (count <= buffer.size()) {
    if (!connection_->Read(buffer.first(count), timeoutMs)) return false;
  } else {
    std::vector<std::uint8_t> report(count, 0);
    if (!connection_->Read(report, timeoutMs)) return false;
    std::copy_n(report.begin(), buffer.size(), buffer.begin());
  }
  bytesRead = count;
  return true;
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

HidDeviceController::HidDeviceController(std::unique_ptr<HidBackend> backend)
    : backend_(std::move(backend)) {
  for (auto& info : backend_->Enumerate()) {
    devices_.push_back(std::make_unique<HidDevice>(*backend_, std::move(info)));
  }
}

HidDeviceController::~HidDeviceController() = default;

bool HidDeviceController::CheckOutByID(CheckedOutDevice& device, std::uint16_t vendorId,
                                       std::uint16_t productId) {
  CheckIn(device);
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
  held->connection_.reset();
  held->held_ = false;
  if (held->gone_) {
    std::erase_if(devices_, [held](const auto& entry) { return entry.get() == held; });
  }
}

void HidDeviceController::Refresh() {
  std::vector<HidDeviceInfo> attached = backend_->Enumerate();
  const auto isAttached = [&attached](const std::string& path) {
    return std::any_of(attached.begin(), attached.end(),
                       [&path](const HidDeviceInfo& info) { return info.path == path; });
  };

  std::erase_if(devices_, [&](const auto& entry) {
    if (entry->gone_ || isAttached(entry->Path())) return false;
    if (entry->held_) {
      entry->gone_ = true;
      return false;
    }
    return true;
  });

  for (auto& info : attached) {
    const bool listed = std::any_of(devices_.begin(), devices_.end(), [&info](const auto& entry) {
      return !entry->gone_ && entry->Path() == info.path;
    });
    if (!listed) devices_.push_back(std::make_unique<HidDevice>(*backend_, std::move(info)));
  }
}

}  // namespace volmira
