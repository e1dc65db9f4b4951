/*
 * Lists HID devices through hidapi, opens them by path and sorts transfer failures into timed out,
 * gone or failed. Enumerate and Open both read the report descriptor: the first for the report
 * lengths, the second to learn whether the device uses report IDs. Callers see reports with the ID
 * byte in front either way, as Read puts a 0 there for devices without IDs. Listing and opening
 * share one lock, while transfers on an open connection take none.
 */
#include "exchange/hidapi/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "exchange/hidapi/hidapi_messages.h"
#include "exchange/linux/usb_port_path.h"
#include "exchange/report_descriptor.h"
#include "exchange/report_descriptor_source.h"
#include "exchange/unplug_signs.h"

namespace volmira {

namespace {

// Frees the whole linked list from its head, so entries and their strings must be copied before
// the list goes.
struct EnumerationDeleter {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationDeleter>;

struct DeviceCloser {
  void operator()(hid_device* device) const { hid_close(device); }
};
using DeviceHandle = std::unique_ptr<hid_device, DeviceCloser>;

// Empty when the descriptor cannot be read or parsed; Enumerate then leaves the IDs unset and Open
// refuses the path.
std::optional<ReportLengths> ReadReportLengths(const std::string& path) {
  const auto descriptor = ReadReportDescriptor(path);
  if (!descriptor) return std::nullopt;
  return ParseReportDescriptor(*descriptor);
}

class HidapiConnection : public HidConnection {
 public:
  // The instance is read from path_, as the parameter has been moved from by then; path_ must
  // therefore stay declared ahead of instance_. It records which plug was opened, for Failure to
  // compare with later.
  HidapiConnection(DeviceHandle device, std::string path, bool usesReportIds)
      : device_(std::move(device)),
        path_(std::move(path)),
        instance_(ReadDeviceInstance(path_)),
        usesReportIds_(usesReportIds) {}

  TransferResult Write(std::span<const std::uint8_t> report) override {
    if (report.empty()) return {TransferResult::Status::kFailed, "empty report"};
    // Cleared because a failing call need not set it, and a number left from earlier could pass
    // for an unplug.
    errno = 0;
    const int written = hid_write(device_.get(), report.data(), report.size());
    // Saved at once, before other calls can change errno.
    const int reason = errno;
    if (written >= 0 && static_cast<std::size_t>(written) == report.size()) {
      return TransferResult::Done();
    }
    if (written >= 0) return {TransferResult::Status::kFailed, "the report was taken only in part"};
    return Failure(reason);
  }

  std::string Instance() const override { return instance_; }

  TransferResult Read(std::span<std::uint8_t> report, int timeoutMs) override {
    if (report.empty()) return {TransferResult::Status::kFailed, "empty report"};
    // Sized for what hidapi hands over: for a 65-byte report without IDs that is 64 bytes, and for
    // a 1-byte report nothing, which is refused below.
    std::vector<std::uint8_t> received(usesReportIds_ ? report.size() : report.size() - 1);
    if (received.empty()) return {TransferResult::Status::kFailed, "empty report"};
    // hidapi waits forever on a negative timeout; reads here always end.
    errno = 0;
    const int got =
        hid_read_timeout(device_.get(), received.data(), received.size(), std::max(timeoutMs, 0));
    const int reason = errno;
    if (got == 0) return {TransferResult::Status::kTimedOut, "no input report arrived in time"};
    if (got < 0) return Failure(reason);
    // Cut to what arrived, so the framing can tell a short report from a full one.
    received.resize(static_cast<std::size_t>(got));
    FrameReceivedReport(received, usesReportIds_, report);
    return TransferResult::Done();
  }

 private:
  // The failing call's own error number and words come first: udev may not
  // have removed the node yet. Failing those, an unplug shows in sysfs, where
  // the node has vanished or names another plug by now.
  TransferResult Failure(int reason) const {
    std::string text = HidapiMessageText(hid_error(device_.get()));
    if (text.empty()) text = "the transfer failed";
    std::error_code unused;
    // The checks that need no file access come first. Without an instance name from the opening,
    // all that can be asked is whether the node still exists; with one, a re-plug under the same
    // path also counts as gone, because the name differs.
    const bool gone = ErrorNumberSaysUnplugged(reason) || HidapiTextSaysUnplugged(text) ||
                      (instance_.empty() ? !std::filesystem::exists(path_, unused)
                                         : ReadDeviceInstance(path_) != instance_);
    return {gone ? TransferResult::Status::kGone : TransferResult::Status::kFailed,
            std::move(text)};
  }

  DeviceHandle device_;
  std::string path_;
  std::string instance_;
  bool usesReportIds_;
};

}  // namespace

void FrameReceivedReport(std::span<const std::uint8_t> received, bool usesReportIds,
                         std::span<std::uint8_t> report) {
  // Clears stale bytes behind a short read and also supplies the ID 0. Received bytes 7, 8 in a
  // 5-byte report become 0, 7, 8, 0, 0 without report IDs and 7, 8, 0, 0, 0 with them.
  std::ranges::fill(report, 0);
  const std::size_t offset = usesReportIds ? 0 : 1;
  // Keeps the subtraction below from wrapping around when an empty report meets an offset of 1.
  if (report.size() <= offset) return;
  const std::size_t taken = std::min(received.size(), report.size() - offset);
  std::copy_n(received.begin(), taken, report.begin() + static_cast<std::ptrdiff_t>(offset));
}

HidapiBackend::HidapiBackend() {
  if (hid_init() != 0) {
    const std::string reason = HidapiMessageText(hid_error(nullptr));
    // Thrown from the constructor, so the destructor does not run and hid_exit is not called for a
    // failed start.
    throw std::runtime_error("hidapi could not start" +
                             (reason.empty() ? std::string() : ": " + reason));
  }
}

HidapiBackend::~HidapiBackend() {
  hid_exit();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices;
  Enumeration list;
  {
    // Held for the hidapi call alone. The list belongs to this function afterwards, so the slower
    // descriptor reads need not hold up an open.
    const std::scoped_lock lock(globalErrorCalls_);
    // Zeros match any vendor and any product.
    list.reset(hid_enumerate(0, 0));
  }
  for (const hid_device_info* entry = list.get(); entry != nullptr; entry = entry->next) {
    if (entry->path == nullptr) continue;
    const std::string path = entry->path;
    // hidapi lists a device once per top-level collection, all under one path.
    if (std::ranges::any_of(devices, [&](const HidDeviceInfo& d) { return d.path == path; })) {
      continue;
    }
    // Path and instance are filled in even without a descriptor, so the entry can still be told
    // apart from others when listings are compared.
    HidDeviceInfo info{.path = path, .instance = ReadDeviceInstance(path)};
    if (const auto lengths = ReadReportLengths(path)) {
      info.vendorId = entry->vendor_id;
      info.productId = entry->product_id;
      info.inputReportByteLength = lengths->inputReportByteLength;
      info.outputReportByteLength = lengths->outputReportByteLength;
    }
    devices.push_back(std::move(info));
  }
  return devices;
}

std::string HidapiBackend::InstanceAt(const std::string& path) {
  return ReadDeviceInstance(path);
}

// An empty string stands for a path with no USB port to be found.
std::string HidapiBackend::UsbPortAt(const std::string& path) {
  return UsbPortPath(path).value_or(std::string());
}

std::unique_ptr<HidConnection> HidapiBackend::Open(const std::string& path) {
  // Without the descriptor there is no telling how reads are framed. The
  // controller never opens a path whose device changed since it was listed,
  // so what is read here belongs to the listed device.
  const auto lengths = ReadReportLengths(path);
  if (!lengths) return nullptr;
  DeviceHandle device;
  int reason = 0;
  {
    const std::scoped_lock lock(globalErrorCalls_);
    errno = 0;
    device.reset(hid_open_path(path.c_str()));
    // Read while the lock is still held, directly after the open, so that it belongs to this call.
    reason = errno;
  }
  // The caller tells a failed open by errno, which unlocking may not keep.
  errno = reason;
  if (!device) return nullptr;
  return std::make_unique<HidapiConnection>(std::move(device), path, lengths->usesReportIds);
}

}  // namespace volmira
