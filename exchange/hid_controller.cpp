/*
 * Lists the attached HID devices, hands them out one holder at a time and runs their transfers on
 * a worker thread against a deadline. A check-out marks an entry held; a transfer then passes
 * CanStart and goes to the entry's IoWorker, either over the DeviceLink kept between calls
 * (Bounded) or over one that lives for a single job (RunAsOneJob). A call that overruns leaves the
 * worker busy, which turns later transfers away until it returns. The controller and its devices
 * share held_ and gone_: Refresh marks a held entry as gone, and CheckIn then removes it. A
 * CheckedOutDevice holds plain pointers, so the controller must outlive it.
 */
#include "exchange/hid_controller.h"

#include <algorithm>
#include <string>
#include <utility>

namespace volmira {

namespace {

TransferResult Failure(TransferResult::Status status, std::string text) {
  return {status, std::move(text)};
}

}  // namespace

HidDevice::HidDevice(std::shared_ptr<HidBackend> backend, HidDeviceInfo info,
                     std::chrono::milliseconds readMargin, std::function<void()> ioThreadStarts)
    : backend_(std::move(backend)),
      info_(std::move(info)),
      readMargin_(readMargin),
      ioThreadStarts_(std::move(ioThreadStarts)) {}

HidDevice::~HidDevice() = default;

bool HidDevice::IsOpen() const {
  return link_ && link_->IsOpen();
}

bool HidDevice::IsStuck() const {
  return worker_ && worker_->Busy();
}

TransferResult HidDevice::CanStart() const {
  // Once the device is gone its path may already name another device, which
  // is a different entry; never open that through this one.
  if (!held_ || gone_) return Failure(TransferResult::Status::kGone, "the device was unplugged");
  // Asked after the unplug, so a device that is both gone and stuck reports kGone, the state that
  // waiting cannot mend.
  if (IsStuck()) {
    return Failure(TransferResult::Status::kStuck, "an earlier transfer has not returned yet");
  }
  return TransferResult::Done();
}

// The worker stays with the entry across check-outs, so the next holder of a device with a blocked
// call still finds it stuck.
IoWorker& HidDevice::Worker() {
  if (!worker_) worker_ = std::make_unique<IoWorker>(ioThreadStarts_);
  return *worker_;
}

TransferResult HidDevice::Bounded(std::function<TransferResult(DeviceLink&)> call,
                                  Deadline deadline) {
  if (auto startable = CanStart(); !startable) return startable;
  // Handed over now, it would only come back as an overrun.
  if (std::chrono::steady_clock::now() >= deadline) return NoTimeLeft();
  if (!link_) link_ = std::make_shared<DeviceLink>(backend_, info_, readMargin_);
  // After an overrun the call still writes its result when this frame has ended; the pointer it
  // captured keeps that memory alive.
  auto result = std::make_shared<TransferResult>();
  const auto outcome = Worker().Run(
      [link = link_, result, call = std::move(call)] { *result = call(*link); }, deadline);
  switch (outcome) {
    case IoWorker::Outcome::kFinished:
      return *result;
    case IoWorker::Outcome::kOverran:
      // The call keeps the link; its connection is closed when the call returns.
      link_.reset();
      return DeadlinePassed();
    case IoWorker::Outcome::kBusy:
      break;
  }
  return Failure(TransferResult::Status::kStuck, "an earlier transfer has not returned yet");
}

// Gives up this entry's share of the link only. A call under way holds its own, so the connection
// lasts until that call lets go.
void HidDevice::Close() {
  link_.reset();
}

TransferResult HidDevice::WriteFile(std::span<const std::uint8_t> buffer, std::size_t count,
                                    std::size_t& bytesWritten, Deadline deadline) {
  // Cleared first, so that every failure below leaves a count of 0.
  bytesWritten = 0;
  if (count == 0) return NoOutputReport();
  // The call owns its copy: after an overrun it outlives this run's buffer.
  TransferResult written = Bounded([report = PaddedReport(buffer, count), deadline](
                                       DeviceLink& link) { return link.Write(report, deadline); },
                                   deadline);
  // Counts the whole report, padding included: a 10-byte buffer sent with a count of 64 gives 64.
  if (written) bytesWritten = count;
  return written;
}

TransferResult HidDevice::ReadFile(std::span<std::uint8_t> buffer, std::size_t count,
                                   std::size_t& bytesRead, Deadline deadline) {
  bytesRead = 0;
  if (count == 0) return NoInputReport();
  // Read into a report of the call's own, which outlives this run after an
  // overrun, and copied out only once the call has returned in time.
  auto report = std::make_shared<std::vector<std::uint8_t>>(count, 0);
  TransferResult read = Bounded(
      [report, deadline](DeviceLink& link) { return link.Read(*report, deadline); }, deadline);
  if (!read) return read;
  // The buffer may be shorter than the report. With a count of 65 and a buffer of 64, 64 bytes are
  // copied while bytesRead becomes 65, so bytesRead is the report's length and not the number of
  // bytes stored.
  std::copy_n(report->begin(), std::min(count, buffer.size()), buffer.begin());
  bytesRead = count;
  return read;
}

// Goes through WriteFile with the declared length, so a device without output reports fails there
// on the count of 0. The byte count is dropped, as success already means a full report.
TransferResult HidDevice::Send(std::span<const std::uint8_t> buffer, Deadline deadline) {
  std::size_t written = 0;
  return WriteFile(buffer, OutputLength(), written, deadline);
}

TransferResult HidDevice::Receive(std::span<std::uint8_t> buffer, Deadline deadline) {
  std::size_t read = 0;
  return ReadFile(buffer, InputLength(), read, deadline);
}

namespace {

// The transfers of one job, made on the I/O thread straight into the device.
class JobTransfers final : public BoardTransfers {
 public:
  JobTransfers(std::shared_ptr<HidBackend> backend, const HidDeviceInfo& info,
               std::chrono::milliseconds readMargin)
      : link_(std::move(backend), info, readMargin),
        outputLength_(info.outputReportByteLength),
        inputLength_(info.inputReportByteLength) {}

  std::size_t OutputLength() const override { return outputLength_; }
  std::size_t InputLength() const override { return inputLength_; }

  TransferResult Send(std::span<const std::uint8_t> buffer, Deadline deadline) override {
    if (OutputLength() == 0) return NoOutputReport();
    // Already on the I/O thread, so the write is made in place, with no hand-off and no shared
    // result as in Bounded.
    return link_.Write(PaddedReport(buffer, OutputLength()), deadline);
  }

  TransferResult Receive(std::span<std::uint8_t> buffer, Deadline deadline) override {
    if (InputLength() == 0) return NoInputReport();
    // The read asks for a report of the declared length even when the caller's buffer is shorter;
    // the surplus is cut off in the copy below.
    std::vector<std::uint8_t> report(InputLength(), 0);
    TransferResult read = link_.Read(report, deadline);
    if (read) std::copy_n(report.begin(), std::min(report.size(), buffer.size()), buffer.begin());
    return read;
  }

 private:
  // Held by value, so the connection ends with the job, on the thread that ran it.
  DeviceLink link_;
  std::size_t outputLength_;
  std::size_t inputLength_;
};

}  // namespace

// Done here says only that the job ended in time. A transfer that failed inside it does not show
// in this result, so the job has to carry its own outcome out. The entry's link_ plays no part.
TransferResult HidDevice::RunAsOneJob(std::function<void(BoardTransfers&)> job, Deadline deadline) {
  if (auto startable = CanStart(); !startable) return startable;
  const auto outcome = Worker().Run(
      [backend = backend_, info = info_, margin = readMargin_, job = std::move(job)] {
        JobTransfers transfers(backend, info, margin);
        job(transfers);
      },
      deadline);
  switch (outcome) {
    case IoWorker::Outcome::kFinished:
      return TransferResult::Done();
    case IoWorker::Outcome::kOverran:
      return DeadlinePassed();
    case IoWorker::Outcome::kBusy:
      break;
  }
  return Failure(TransferResult::Status::kStuck, "an earlier transfer has not returned yet");
}

// Emptying the source keeps its destructor from checking in the device that now belongs to this
// object.
CheckedOutDevice::CheckedOutDevice(CheckedOutDevice&& other) noexcept
    : controller_(std::exchange(other.controller_, nullptr)),
      device_(std::exchange(other.device_, nullptr)) {}

CheckedOutDevice& CheckedOutDevice::operator=(CheckedOutDevice&& other) noexcept {
  if (this != &other) {
    // What this object held goes back first; overwriting the pointers would leave that device
    // marked as held for good. The self-assignment test keeps a device from being checked in by a
    // move onto itself.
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
                                         std::chrono::milliseconds transferBound,
                                         std::function<void()> ioThreadStarts)
    : backend_(std::move(backend)),
      transferBound_(transferBound),
      ioThreadStarts_(std::move(ioThreadStarts)) {
  for (auto& info : backend_->Enumerate()) {
    devices_.push_back(
        std::make_unique<HidDevice>(backend_, std::move(info), ReadMargin(), ioThreadStarts_));
  }
}

std::chrono::milliseconds HidDeviceController::ReadMargin() const {
  // A quarter of the bound at most, so a shortened bound still leaves a read most of its time:
  // with a bound of 100 ms the margin is no more than 25 ms.
  return std::min(kReadEndsBeforeBound, transferBound_ / 4);
}

HidDeviceController::~HidDeviceController() = default;

bool HidDeviceController::CheckOutByID(CheckedOutDevice& device, std::uint16_t vendorId,
                                       std::uint16_t productId) {
  // Done before the search, so the device just given back can be picked again.
  CheckIn(device);
  ReapStranded();
  // Takes the first free match in list order, so with two equal boards a second check-out gets the
  // second one. Testing held_ is enough to skip unplugged entries, because gone_ is set on held
  // entries only and check-in removes those.
  const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& entry) {
    return !entry->held_ && entry->VendorID() == vendorId && entry->ProductID() == productId;
  });
  if (found == devices_.end()) return false;
  (*found)->held_ = true;
  device.controller_ = this;
  // Stays valid while the list grows or shrinks around it, since the list moves its unique_ptrs
  // and not the devices.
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
      // Must come before the erase, which destroys the device along with any worker still in it.
      Drop(*entry);
      devices_.erase(entry);
    }
  }
}

// Leaves the entry itself in the list for the caller to erase. An idle worker is not moved out and
// ends with the entry.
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
    // A gone entry waits for its check-in, even if an equal device is attached again; that one
    // gets an entry of its own below.
    if (entry->gone_ || isAttached(entry->info_)) return false;
    // The holder still points at this entry, so it may be marked but not destroyed.
    if (entry->held_) {
      entry->gone_ = true;
      return false;
    }
    Drop(entry);
    return true;
  });

  // Appends what no live entry matches. With A and B listed and B and C attached, the list becomes
  // B, C; if A is held it stays in front, marked gone.
  for (auto& info : attached) {
    const bool listed = std::any_of(devices_.begin(), devices_.end(), [&info](const auto& entry) {
      return !entry->gone_ && entry->info_ == info;
    });
    if (!listed) {
      devices_.push_back(
          std::make_unique<HidDevice>(backend_, std::move(info), ReadMargin(), ioThreadStarts_));
    }
  }
}

}  // namespace volmira
