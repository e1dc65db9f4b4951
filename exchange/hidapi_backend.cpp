#include "exchange/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <utility>

#include "exchange/report_descriptor.h"
#include "exchange/report_descriptor_source.h"

namespace volmira {

namespace {

struct EnumerationDeleter {
  void operator()(hid_device_info* list) const { hid_free_enumeration(list); }
};
using Enumeration = std::unique_ptr<hid_device_info, EnumerationDeleter>;

struct DeviceCloser {
  void operator()(hid_device* device) const { hid_close(device); }
};
using DeviceHandle = std::unique_ptr<hid_device, DeviceCloser>;

std::optional<ReportLengths> ReadReportLengths(const std::string& path) {
  const auto descriptor = ReadReportDescriptor(path);
  if (!descriptor) return std::nullopt;
  return ParseReportDescriptor(*descriptor);
}

class HidapiConnection : public HidConnection {
 public:
  HidapiConnection(DeviceHandle device, bool usesReportIds)
      : device_(std::move(device)), usesReportIds_(usesReportIds) {}

  bool Write(std::span<const std::uint8_t> report) override {
    if (report.empty()) return false;
    const int written = hid_write(device_.get(), report.data(), report.size());
    return written >= 0 && static_cast<std::size_t>(written) == report.size();
  }

  bool Read(std::span<std::uint8_t> report, int timeoutMs) override {
    // A device without report IDs gets its data handed over without the
    // leading 0, so it goes in behind the ID byte.
    const std::span<std::uint8_t> target =
        usesReportIds_ ? report : report.subspan(std::min<std::size_t>(1, report.size()));
    if (target.empty()) return false;
    // hidapi waits forever on a negative timeout; reads here always end.
    const int got =
        hid_read_timeout(device_.get(), target.data(), target.size(), std::max(timeoutMs, 0));
    // 0 is a timeout, -1 an error or an unplugged device.
    if (got <= 0) return false;
    if (!usesReportIds_) report[0] = 0;
    // A shorter report than asked for must not leave stale bytes behind it.
    std::ranges::fill(
        target.subspan(std::min<std::size_t>(static_cast<std::size_t>(got), target.size())), 0);
    return true;
  }

 private:
  DeviceHandle device_;
  bool usesReportIds_;
};

}  // namespace

HidapiBackend::HidapiBackend() {
  if (hid_init() != 0) {
    const wchar_t* reason = hid_error(nullptr);
    std::string text = "hidapi could not start";
    if (reason != nullptr) {
      text += ": ";
      // hidapi's messages are ASCII; anything else is shown as '?'.
      for (const wchar_t* c = reason; *c != L'\0'; ++c) {
        text += (*c >= 0x20 && *c < 0x7F) ? static_cast<char>(*c) : '?';
      }
    }
    throw std::runtime_error(text);
  }
}

HidapiBackend::~HidapiBackend() {
  hid_exit();
}

std::vector<HidDeviceInfo> HidapiBackend::Enumerate() {
  std::vector<HidDeviceInfo> devices;
  const Enumeration list(hid_enumerate(0, 0));
  for (const hid_device_info* entry = list.get(); entry != nullptr; entry = entry->next) {
    if (entry->path == nullptr) continue;
    const std::string path = entry->path;
    // hidapi lists a device once per top-level collection, all under one path.
    if (std::ranges::any_of(devices, [&](const HidDeviceInfo& d) { return d.path == path; })) {
      continue;
    }
    HidDeviceInfo info{.path = path};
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

std::unique_ptr<HidConnection> HidapiBackend::Open(const std::string& path) {
  // Without the descriptor there is no telling how reads are framed. Reading
  // it again here, rather than keeping it from the listing, follows a device
  // that was re-plugged under the same path.
  const auto lengths = ReadReportLengths(path);
  if (!lengths) return nullptr;
  DeviceHandle device(hid_open_path(path.c_str()));
  if (!device) return nullptr;
  return std::make_unique<HidapiConnection>(std::move(device), lengths->usesReportIds);
}

}  // namespace volmira
