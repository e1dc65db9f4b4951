#pragma once

// The bytes that pass between the program and the board, and the conversions
// at either end: output field texts -> output byte, raw input byte -> volts.

#include <array>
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

// Byte 0 := 0, byte 1 := output byte, bytes 2 and 3 := 0; bytes 4..8 untouched.
// On a conversion error only byte 0 has been written.
void FillOutputReport(ReportBuffer& buffer, const OutputStates& states);

// 5 * raw / 255 volts, rounded half-up to 15 significant digits, trailing
// zeros removed, no exponent.
std::string VoltsText(std::uint8_t raw,
                      std::string_view decimalSeparator);  // separator: one character, UTF-8

}  // namespace volmira
