#pragma once

// The reports as the board itself sends and receives them: 8 data bytes, no
// report ID.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace volmira::boardsim {

inline constexpr std::size_t kReportSize = 8;

using InputReport = std::array<std::uint8_t, kReportSize>;

// Data byte 0 carries input 1, data byte 1 input 2, the rest stays 0.
InputReport MakeInputReport(std::uint8_t input1, std::uint8_t input2);

// A USB host drops the leading report ID 0 of a write before the transfer, so
// the board never sees it; uhid passes it on. Returns what the board gets.
std::span<const std::uint8_t> AsBoardSees(std::span<const std::uint8_t> written);

// Outputs 1..4 are bits 0..3 of data byte 0; an empty report switches all off.
std::array<bool, 4> DecodeOutputs(std::span<const std::uint8_t> payload);

// "output 2: 0e 00 00 00 00 00 00 00  outputs 1-4: off on on on", with a
// warning appended when the board got other than 8 bytes.
std::string DescribeOutput(int number, std::span<const std::uint8_t> payload);

// "input 1: ff 00 00 00 00 00 00 00  inputs 1-2: 255 0".
std::string DescribeInput(int number, const InputReport& report);

}  // namespace volmira::boardsim
