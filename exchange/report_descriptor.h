#pragma once

// Report lengths taken from a HID report descriptor. hidapi does not tell them
// on Linux, and the controller sizes every transfer by them.

#include <cstdint>
#include <optional>
#include <span>

namespace volmira {

struct ReportLengths {
  // Longest report of each kind, report ID byte included; 0 when the device
  // has no report of that kind.
  std::uint16_t inputReportByteLength = 0;
  std::uint16_t outputReportByteLength = 0;
  bool usesReportIds = false;

  friend bool operator==(const ReportLengths&, const ReportLengths&) = default;
};

// Feature reports do not count. nullopt when the descriptor is truncated or
// malformed: an item running past the end, Pop without Push, Push nested too
// deep, report ID 0 or above 255, or a report longer than 65535 bytes.
std::optional<ReportLengths> ParseReportDescriptor(std::span<const std::uint8_t> descriptor);

}  // namespace volmira
