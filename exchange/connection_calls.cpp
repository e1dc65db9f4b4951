#include "exchange/connection_calls.h"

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

TransferResult DeviceLink::Ready(Deadline deadline) {
  if (std::chrono::steady_clock::now() >= deadline) return NoTimeLeft();
  if (connection_) return TransferResult::Done();
  return OpenListedDevice(*backend_, info_, connection_);
}

TransferResult DeviceLink::Write(std::span<const std::uint8_t> report, Deadline deadline) {
  if (auto ready = Ready(deadline); !ready) return ready;
  return connection_->Write(report);
}

TransferResult DeviceLink::Read(std::span<std::uint8_t> report, Deadline deadline) {
  if (auto ready = Ready(deadline); !ready) return ready;
  // Worked out only now, after the open and however late this thread ran:
  // a timeout fixed earlier would wait past the deadline.
  return connection_->Read(report, ReadTimeoutMs(deadline, readMargin_));
}

TransferResult OpenListedDevice(HidBackend& backend, const HidDeviceInfo& info,
                                std::shared_ptr<HidConnection>& connection) {
  errno = 0;
  connection = backend.Open(info.path);
  if (!connection) {
    // The system's reason, when the backend's last call left one.
    const int reason = errno;
    const std::string failure =
        "cannot open " + info.path +
        (reason != 0 ? ": " + std::string(std::strerror(reason)) : std::string());
    // An unplug between the listing and the open: the node is gone (or going)
    // before the system's notice of it arrives.
    if (ErrorNumberSaysUnplugged(reason)) return Failure(TransferResult::Status::kGone, failure);
    // Plugged back in before that notice, the next device may already hold
    // the node, not yet opened up to us by udev: refused, it is still not this
    // entry's device. Another instance there says so for sure.
    const std::string there = info.instance.empty() ? std::string() : backend.InstanceAt(info.path);
    if (!there.empty() && there != info.instance) {
      return Failure(TransferResult::Status::kGone, info.path + " is another device now");
    }
    return Failure(TransferResult::Status::kFailed, failure);
  }
  // Unplugged before the system's notice came, the device may have left its
  // node to the next one plugged in: never talk to that one.
  if (!info.instance.empty() && connection->Instance() != info.instance) {
    connection.reset();
    return Failure(TransferResult::Status::kGone, info.path + " is another device now");
  }
  return TransferResult::Done();
}

std::vector<std::uint8_t> PaddedReport(std::span<const std::uint8_t> buffer, std::size_t count) {
  std::vector<std::uint8_t> report(count, 0);
  std::copy_n(buffer.begin(), std::min(count, buffer.size()), report.begin());
  return report;
}

int ReadTimeoutMs(Deadline deadline, std::chrono::milliseconds margin) {
  const auto left = std::chrono::floor<std::chrono::milliseconds>(
      std::max(deadline - margin - std::chrono::steady_clock::now(), Deadline::duration::zero()));
  return static_cast<int>(left.count());
}

TransferResult NoOutputReport() {
  return Failure(TransferResult::Status::kFailed, "no output report declared");
}

TransferResult NoInputReport() {
  return Failure(TransferResult::Status::kFailed, "no input report declared");
}

TransferResult NoTimeLeft() {
  return Failure(TransferResult::Status::kTimedOut, "the run's time was up before the transfer");
}

TransferResult DeadlinePassed() {
  return Failure(TransferResult::Status::kStuck, "the device did not answer in time");
}

}  // namespace volmira
