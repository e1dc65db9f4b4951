/*
 * Simulates a HID board by exchanging uhid_event structures with the kernel over one descriptor on
 * /dev/uhid. The constructor opens the node, PlugIn creates the device, and ReadEvent then takes
 * the kernel's events while SendInput and the two Refuse methods write the answers. Writes go
 * through Send, which turns a failure into UhidError. The plugged_ flag makes a repeated PlugIn or
 * Unplug do nothing, and the descriptor stays open across an unplug, so the same object can be
 * plugged in again.
 */
#include "boardsim/uhid_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string_view>
#include <system_error>

namespace volmira::boardsim {

namespace {

constexpr char kUhidNode[] = "/dev/uhid";

// Vendor-defined page, one application collection with an 8-byte input and an
// 8-byte output report, no report IDs: the layout of the board's reports.
constexpr auto kReportDescriptor = std::to_array<std::uint8_t>({
    0x06, 0x00, 0xFF,  // Usage Page (Vendor Defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x08,        //   Report Count (8)
    0x09, 0x01,        //   Usage (1)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
});

constexpr std::uint16_t kBusUsb = 0x03;
constexpr std::uint32_t kVendorId = 0x0925;
constexpr std::uint32_t kProductId = 0x1234;

// Copies at most N - 1 bytes and writes no terminator itself: the field must be zeroed beforehand,
// as PlugIn's value-initialized event is, for the text to end in a null.
template <std::size_t N>
void CopyText(std::uint8_t (&field)[N], std::string_view text) {
  std::copy_n(text.begin(), std::min(text.size(), N - 1), field);
}

std::string Describe(int error) {
  return std::system_category().message(error);
}

}  // namespace

UhidDevice::UhidDevice() : fd_(::open(kUhidNode, O_RDWR | O_CLOEXEC)) {
  if (fd_) return;
  // Saved at once, because building the message may allocate and change errno.
  const int error = errno;
  std::string message = std::string("cannot open ") + kUhidNode + ": " + Describe(error) + "\n";
  if (error == ENOENT || error == ENODEV || error == ENXIO) {
    message +=
        "The uhid kernel module, which lets a program act as a HID device, is not loaded.\n"
        "Load it with:  sudo modprobe uhid";
  } else if (error == EACCES || error == EPERM) {
    message +=
        "Making a HID device needs read and write access to /dev/uhid: run the simulator\n"
        "as root (sudo), or grant your user access to /dev/uhid with a udev rule.";
  }
  throw UhidUnavailable(message);
}

UhidDevice::~UhidDevice() {
  // Closing /dev/uhid would remove the device as well; saying so keeps the
  // unplug explicit and ordered before the close.
  if (plugged_) {
    // A destructor is noexcept by default, so an exception leaving it would end the program.
    try {
      Unplug();
    } catch (const UhidError&) {
    }
  }
}

void UhidDevice::PlugIn() {
  if (plugged_) return;
  uhid_event event{};
  event.type = UHID_CREATE2;
  auto& create = event.u.create2;
  CopyText(create.name, "Volmira simulated data-acquisition board");
  CopyText(create.phys, "volmira-board-sim");
  CopyText(create.uniq, "SIM0001");
  create.rd_size = kReportDescriptor.size();
  create.bus = kBusUsb;
  create.vendor = kVendorId;
  create.product = kProductId;
  create.version = 0x0100;
  std::copy(kReportDescriptor.begin(), kReportDescriptor.end(), create.rd_data);
  Send(event);
  // Set only once the write has succeeded, so a PlugIn that threw can be tried again.
  plugged_ = true;
}

void UhidDevice::Unplug() {
  if (!plugged_) return;
  uhid_event event{};
  event.type = UHID_DESTROY;
  // Cleared before the write: if Send throws, the board still counts as unplugged and the
  // destructor does not send a second destroy.
  plugged_ = false;
  Send(event);
}

uhid_event UhidDevice::ReadEvent() {
  uhid_event event{};
  ssize_t got = 0;
  // A signal may interrupt the blocking read before any event arrives; that is not an error, and
  // the read starts again.
  do {
    got = ::read(fd_.Get(), &event, sizeof event);
  } while (got < 0 && errno == EINTR);
  if (got < 0) throw UhidError("reading /dev/uhid: " + Describe(errno));
  return event;
}

void UhidDevice::SendInput(std::span<const std::uint8_t> report) {
  uhid_event event{};
  event.type = UHID_INPUT2;
  // A report longer than the event's data array is cut to fit, and the copy below uses this same
  // bounded size.
  event.u.input2.size =
      static_cast<std::uint16_t>(std::min(report.size(), sizeof event.u.input2.data));
  std::copy_n(report.begin(), event.u.input2.size, event.u.input2.data);
  Send(event);
}

void UhidDevice::RefuseGetReport(const uhid_get_report_req& request) {
  uhid_event event{};
  event.type = UHID_GET_REPORT_REPLY;
  // The kernel matches a reply to its waiting request by this id.
  event.u.get_report_reply.id = request.id;
  event.u.get_report_reply.err = EIO;
  Send(event);
}

void UhidDevice::RefuseSetReport(const uhid_set_report_req& request) {
  uhid_event event{};
  event.type = UHID_SET_REPORT_REPLY;
  event.u.set_report_reply.id = request.id;
  event.u.set_report_reply.err = EIO;
  Send(event);
}

void UhidDevice::Send(const uhid_event& event) {
  ssize_t sent = 0;
  do {
    sent = ::write(fd_.Get(), &event, sizeof event);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) throw UhidError("writing /dev/uhid: " + Describe(errno));
  if (static_cast<std::size_t>(sent) != sizeof event) {
    throw UhidError("writing /dev/uhid: short write");
  }
}

}  // namespace volmira::boardsim
