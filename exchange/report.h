#pragma once

// The bytes that pass between the program and the board, and the conversions
// at either end: output field texts -> output byte <-> output bits, raw input
// byte -> volts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace volmira {

// Byte 0 is the HID report ID (always 0 in what we write), bytes 1..8 the data.
using ReportBuffer = std::array<std::uint8_t, 9>;

// Texts of the output fields Edit1..Edit4, UTF-8.
using OutputStates = std::array<std::string, 4>;

class ConversionError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts leading blanks (0x20 only), then either a signed decimal number in the
// int32 range or an unsigned hexadecimal one ("$", "x", "X", "0x", "0X" prefix,
// at most 8 significant digits, two's complement). Nothing may follow.
std::int32_t TextToInteger(std::string_view text);

void ClearReportBuffer(ReportBuffer& buffer);

// e1 + 2*e2 + 4*e3 + 8*e4, low 8 bits. Fields are converted in order, so the
// first bad one is the one reported.
std::uint8_t BuildOutputByte(const OutputStates& states);

// The board's four outputs one by one, as the output byte sets them: output 1
// is bit 0, as BuildOutputByte weighs field 1. The byte's upper four bits
// switch nothing and are not kept.
class OutputBits {
 public:
  static constexpr std::size_t kCount = 4;

  constexpr OutputBits() = default;
  static constexpr OutputBits OfByte(std::uint8_t byte) {
    return OutputBits(static_cast<std::uint8_t>(byte & 0x0F));
  }

  constexpr std::uint8_t Byte() const { return bits_; }
  // `output` counts from 0: 0 is output 1. Throws std::out_of_range past the
  // fourth.
  constexpr bool On(std::size_t output) const { return ((bits_ >> Checked(output)) & 1U) != 0; }
  constexpr OutputBits With(std::size_t output, bool on) const {
    const auto bit = static_cast<std::uint8_t>(1U << Checked(output));
    return OutputBits(static_cast<std::uint8_t>(on ? bits_ | bit : bits_ & ~bit));
  }
  // The fields that give these outputs, "1" or "0" each.
  OutputStates Texts() const;

  bool operator==(const OutputBits&) const = default;

 private:
  explicit constexpr OutputBits(std::uint8_t bits) : bits_(bits) {}
  static constexpr std::size_t Checked(std::size_t output) {
    if (output >= kCount) throw std::out_of_range("there are four outputs");
    return output;
  }

  std::uint8_t bits_ = 0;
};

// Byte 0 := 0, byte 1 := output byte, bytes 2 and 3 := 0; bytes 4..8 untouched.
// On a conversion error only byte 0 has been written.
void FillOutputReport(ReportBuffer& buffer, const OutputStates& states);

// 5 * raw / 255 volts, rounded half-up to 15 significant digits, trailing
// zeros removed, no exponent.
std::string VoltsText(std::uint8_t raw,
                      std::string_view decimalSeparator);  // separator: one character, UTF-8

}  // namespace volmira
