#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string_view>

#include "exchange/report_descriptor_source.h"
#include "posix/unique_fd.h"

namespace volmira {

namespace {

constexpr std::string_view kHidrawPrefix = "/dev/hidraw";
// Keeps the number a plain minor number; nothing longer names a real node.
constexpr std::size_t kMaxHidrawDigits = 9;
// The kernel rejects longer descriptors (HID_MAX_DESCRIPTOR_SIZE).
constexpr std::size_t kMaxDescriptorSize = 4096;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The N of /dev/hidrawN. Only digits pass, so the sysfs path built from it
// cannot be steered anywhere outside /sys/class/hidraw.
std::optional<std::string_view> HidrawNumber(std::string_view devicePath) {
  if (!devicePath.starts_with(kHidrawPrefix)) return std::nullopt;
  const std::string_view number = devicePath.substr(kHidrawPrefix.size());
  if (number.empty() || number.size() > kMaxHidrawDigits || !std::ranges::all_of(number, IsDigit)) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadReportDescriptor(const std::string& devicePath) {
  const auto number = HidrawNumber(devicePath);
  if (!number) return std::nullopt;

  // sysfs hands the descriptor to anyone, unlike the device node, whose
  // HIDIOCGRDESC needs the node to be openable.
  std::string sysfsPath = "/sys/class/hidraw/hidraw";
  sysfsPath += *number;
  sysfsPath += "/device/report_descriptor";
  const UniqueFd file(::open(sysfsPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file) return std::nullopt;

  // One byte of room beyond the limit tells an oversized file from a full one.
  std::vector<std::uint8_t> descriptor(kMaxDescriptorSize + 1);
  std::size_t size = 0;
  while (size < descriptor.size()) {
    const ssize_t got = ::read(file.Get(), descriptor.data() + size, descriptor.size() - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    size += static_cast<std::size_t>(got);
  }
  if (size > kMaxDescriptorSize) return std::nullopt;
  descriptor.resize(size);
  return descriptor;
}

std::string ReadDeviceInstance(const std::string& devicePath) {
  const auto number = HidrawNumber(devicePath);
  if (!number) return {};
  std::string link = "/sys/class/hidraw/hidraw";
  link += *number;
  link += "/device";
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return {};
  target.resize(static_cast<std::size_t>(length));
  return target.substr(target.find_last_of('/') + 1);
}

}  // namespace volmira
