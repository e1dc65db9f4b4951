#pragma once

// An in-process stand-in for the HID stack: boards that record every byte
// written to them, answer with scripted input reports, and fail on demand.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/hid_backend.h"

namespace volmira::test {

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
  bool readStalls = false;     // the read waits out its whole timeout and fails
  int vanishAfterWrites = -1;  // unplugged after this many successful writes; -1: never
  // A stall fails at once instead of sleeping out the timeout, so that runs by
  // the thousand (soak, fuzzing) take no wall-clock time.
  bool stallWithoutWaiting = false;

  // What happened.
  std::vector<Report> writes;
  int reads = 0;
  int opens = 0;
  int closes = 0;
  int lastReadTimeoutMs = 0;
  bool attached = true;
};

// The set of boards attached to the simulated system. Tests keep a shared
// pointer to it and hand a SimulatedBackend over to the controller.
class SimulatedBus {
 public:
  // A board with the given IDs and report lengths, attached at once (call the
  // controller's Refresh to make it see a board plugged in after start).
  std::shared_ptr<SimulatedBoard> Plug(std::uint16_t vendorId = 0x0925,
                                       std::uint16_t productId = 0x1234,
                                       std::uint16_t inputLength = 9,
                                       std::uint16_t outputLength = 9);
  void Unplug(const std::shared_ptr<SimulatedBoard>& board);

  const std::vector<std::shared_ptr<SimulatedBoard>>& Boards() const { return boards_; }

 private:
  std::vector<std::shared_ptr<SimulatedBoard>> boards_;
  int nextNode_ = 0;
};

class SimulatedBackend : public HidBackend {
 public:
  explicit SimulatedBackend(std::shared_ptr<SimulatedBus> bus) : bus_(std::move(bus)) {}
  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidConnection> Open(const std::string& path) override;

 private:
  std::shared_ptr<SimulatedBus> bus_;
};

// Shorthand for building expected reports in tests.
Report Bytes(std::initializer_list<int> bytes);

}  // namespace volmira::test
