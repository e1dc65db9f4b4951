#pragma once

// A HID device made by the kernel's uhid driver that looks to every program
// like the board plugged in over USB.

#include <linux/uhid.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "posix/unique_fd.h"

namespace volmira::boardsim {

// /dev/uhid is missing or closed to us; what() says how to fix that.
class UhidUnavailable : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class UhidError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class UhidDevice {
 public:
  // Opens /dev/uhid; the board is not plugged in yet. Throws UhidUnavailable.
  UhidDevice();
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;
  // Unplugs the board.
  ~UhidDevice();

  void PlugIn();  // throws UhidError
  void Unplug();  // throws UhidError
  bool IsPlugged() const { return plugged_; }

  // Readable when the kernel has an event for us.
  int PollFd() const { return fd_.Get(); }
  // Blocks until the kernel hands over the next event. Throws UhidError.
  uhid_event ReadEvent();

  // Throws UhidError.
  void SendInput(std::span<const std::uint8_t> report);
  // The board has no feature reports: both requests fail like a board stalling
  // the control transfer.
  void RefuseGetReport(const uhid_get_report_req& request);
  void RefuseSetReport(const uhid_set_report_req& request);

 private:
  void Send(const uhid_event& event);

  UniqueFd fd_;
  bool plugged_ = false;
};

}  // namespace volmira::boardsim
