#pragma once

// An in-process stand-in for the HID stack: boards that record every byte
// written to them, answer with scripted input reports, and fail the ways real
// ones do. Like the kernel it hands a freed node number to the next device,
// names every plug anew, and can leave a write hanging in the call.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira::sim {

using Report = std::vector<std::uint8_t>;

struct SimulatedBoard {
  HidDeviceInfo info;

  // What the board answers to a read: report ID first. Shorter than the read
  // is padded with zeros.
  Report inputReport = Report(9, 0);

  // Faults.
  bool openFails = false;
  int failingWrite = 0;        // 1-based number of the write (counted per open) that fails; 0: none
  unsigned failingWrites = 0;  // bit n-1 set: write n (counted per open) fails as well
  bool readFails = false;      // the read returns an error at once
  // The call throws, as a driver layer that reports a fault by exception would.
  bool writeThrows = false;
  bool readThrows = false;
  bool readStalls = false;     // no report comes: the read waits out its timeout
  int vanishAfterWrites = -1;  // unplugged after this many successful writes; -1: never
  // This write (counted per open, 1-based; 0: none) is taken only after
  // slowWriteMs, as by a board whose endpoint is busy.
  int slowWrite = 0;
  int slowWriteMs = 0;
  // A stall fails at once instead of sleeping out the timeout, so that runs by
  // the thousand (soak, fuzzing) take no wall-clock time.
  bool stallWithoutWaiting = false;
  // A stalled read returns this much after its timeout, as when the machine is
  // too busy to run its thread at once.
  int stallEndsLateMs = 0;
  // The call of this write (counted per open, 1-based; 0: none) does not
  // return, as hidraw's write does not while the board's endpoint takes
  // nothing, until Release() or until the board is unplugged.
  // Atomic, as are the other fields a hanging call reads: a test changes
  // them while the call still hangs.
  std::atomic<int> hangingWrite = 0;
  std::atomic<bool> readHangs = false;  // the same for the read call
  // The open does not return, as the kernel's does not while it wakes a
  // suspended device, until Release() (then it fails, timed out) or the
  // unplug (then the node is gone).
  std::atomic<bool> openHangs = false;
  // An unplug does not end the hanging calls at once, as when the kernel is
  // slow to tear the device down; Release() still does.
  std::atomic<bool> callsOutliveUnplug = false;

  // Lets hanging calls return, failed (the kernel's USB timeout), or, once
  // the board is unplugged, gone.
  void Release();
  int HangingCalls() const { return hanging_.load(); }
  // Opens, writes and reads that began while another call into this board
  // had not returned: what a stuck board must never see.
  int OverlappingCalls() const { return overlapping_.load(); }
  // Calls under way that are not held in Hang(): a call the controller gave
  // up on when it overran its deadline may still be finishing.
  int CallsRunning() const { return inCall_.load() - hanging_.load(); }

  // What happened.
  std::vector<Report> writes;
  int reads = 0;
  std::atomic<int> opens = 0;
  std::atomic<int> closes = 0;
  std::atomic<int> lastReadTimeoutMs = 0;
  // When the last read reached the board.
  std::atomic<std::chrono::steady_clock::time_point> lastReadAt{};
  std::atomic<bool> attached = true;

  // Used by the simulated stack.
  TransferResult Hang();
  void Detach();
  void CallBegins();
  void CallEnds() { --inCall_; }
  void OpenBegins();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::atomic<int> hanging_ = 0;
  std::atomic<int> inCall_ = 0;
  std::atomic<int> overlapping_ = 0;
};

// The set of boards attached to the simulated system. Tests keep a shared
// pointer to it and hand a SimulatedBackend over to the controller.
class SimulatedBus {
 public:
  // A board with the given IDs and report lengths, attached at once at the
  // lowest free /dev/hidrawN (call the controller's Refresh to make it see a
  // board plugged in after start).
  std::shared_ptr<SimulatedBoard> Plug(std::uint16_t vendorId = 0x0925,
                                       std::uint16_t productId = 0x1234,
                                       std::uint16_t inputLength = 9,
                                       std::uint16_t outputLength = 9);
  // Detaches the board; calls hanging in it return, gone.
  void Unplug(const std::shared_ptr<SimulatedBoard>& board);

  // A copy: a test plugs and unplugs on its own thread while a device's I/O
  // thread lists or opens, as the kernel lets them.
  std::vector<std::shared_ptr<SimulatedBoard>> Boards() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimulatedBoard>> boards_;
  unsigned plugs_ = 0;
};

class SimulatedBackend : public HidBackend {
 public:
  explicit SimulatedBackend(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;
  std::string InstanceAt(const std::string& path) override;

 private:
  std::shared_ptr<SimulatedBus> bus_;
};

// Shorthand for building expected reports in tests.
Report Bytes(std::initializer_list<int> bytes);

}  // namespace volmira::sim
