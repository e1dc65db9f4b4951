/*
 * Turns output field texts into the byte the board takes, and a raw input byte into volts text.
 * FillOutputReport gets its byte from BuildOutputByte, which puts each field through
 * TextToInteger; the parsers underneath report bad text as an empty optional, and TextToInteger
 * alone turns that into a ConversionError. VoltsText stands apart from that path. No function
 * keeps state between calls.
 */
#include "exchange/report.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>

namespace volmira {

namespace {

constexpr std::size_t kMaxSignificantHexDigits = 8;
constexpr int kVoltsSignificantDigits = 15;

constexpr std::uint64_t Pow10(int exponent) {
  std::uint64_t value = 1;
  for (int i = 0; i < exponent; ++i) value *= 10;
  return value;
}

bool IsDecimalDigit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<unsigned> HexDigitValue(char c) {
  if (IsDecimalDigit(c)) return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

std::optional<std::int32_t> ParseHex(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  std::size_t significant = 0;
  for (const char c : digits) {
    const auto digit = HexDigitValue(c);
    if (!digit) return std::nullopt;
    // Leading zeros are free, so "$0000000001" passes. The ninth significant digit is refused
    // before the shift, which would otherwise push the top bits out unnoticed.
    if (significant > 0 || *digit != 0) ++significant;
    if (significant > kMaxSignificantHexDigits) return std::nullopt;
    value = (value << 4U) | *digit;
  }
  return static_cast<std::int32_t>(value);  // the bit pattern, read as two's complement
}

std::optional<std::int32_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. Checking
  // after each digit also keeps the 64-bit magnitude from overflowing on long input.
  const std::int64_t limit =
      negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
               : std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (!IsDecimalDigit(c)) return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::optional<std::int32_t> ParseInteger(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  text.remove_prefix(first);
  // A sign is understood only by ParseDecimal, so "-$10" is refused, and a bare "$" fails in
  // ParseHex as empty.
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.starts_with(prefix)) return ParseHex(text.substr(prefix.size()));
  }
  return ParseDecimal(text);
}

}  // namespace

std::int32_t TextToInteger(std::string_view text) {
  if (const auto value = ParseInteger(text)) return *value;
  throw ConversionError("'" + std::string(text) + "' n'est pas une valeur entière correcte");
}

void ClearReportBuffer(ReportBuffer& buffer) {
  buffer.fill(0);
}

std::uint8_t BuildOutputByte(const OutputStates& states) {
  std::int64_t sum = 0;
  std::int64_t weight = 1;
  for (const auto& text : states) {
    sum += weight * TextToInteger(text);
    weight *= 2;
  }
  // Fields are not limited to 0 and 1: "-1" in the first and "0" elsewhere gives 255. Four
  // weighted int32 values fit the 64-bit sum easily.
  return static_cast<std::uint8_t>(sum & 0xFF);
}

OutputStates OutputBits::Texts() const {
  OutputStates texts;
  for (std::size_t output = 0; output < kCount; ++output) {
    texts[output].assign(1, On(output) ? '1' : '0');
  }
  return texts;
}

void FillOutputReport(ReportBuffer& buffer, const OutputStates& states) {
  buffer[0] = 0;
  buffer[1] = BuildOutputByte(states);
  buffer[2] = 0;
  buffer[3] = 0;
}

std::string VoltsText(std::uint8_t raw, std::string_view decimalSeparator) {
  // 5 * raw / 255 == raw / 51 exactly, so the whole computation stays in
  // integers: scale raw by 10^k until the quotient has 15 digits, round half-up
  // on the exact remainder, then place the separator k digits from the right.
  constexpr std::uint64_t kDenominator = 51;
  constexpr std::uint64_t kLow = Pow10(kVoltsSignificantDigits - 1);
  if (raw == 0) return "0";
  std::uint64_t scaled = raw;
  int fractionDigits = 0;
  // For raw 1 this stops at 10^16 with fractionDigits 16, and the quotient is 196078431372549.
  // scaled stays below 51 * 10^15, well inside 64 bits.
  while (scaled / kDenominator < kLow) {
    scaled *= 10;
    ++fractionDigits;
  }
  std::uint64_t digits = scaled / kDenominator;
  if (2 * (scaled % kDenominator) >= kDenominator) ++digits;
  if (digits == kLow * 10) {  // rounding carried into a sixteenth digit
    digits /= 10;
    --fractionDigits;
  }

  std::string text = std::to_string(digits);
  const auto fractionLength = static_cast<std::size_t>(fractionDigits);
  // Pads so that one digit is left before the separator: raw 1 has 15 digits for 16 places, gets
  // two zeros and becomes 0.0196078431372549.
  if (text.size() <= fractionLength) {
    text.insert(0, fractionLength - text.size() + 1, '0');
  }
  std::string integerPart = text.substr(0, text.size() - fractionLength);
  std::string fractionPart = text.substr(text.size() - fractionLength);
  // With nothing but zeros the search gives npos, and npos + 1 wraps to 0, so the whole fraction
  // goes: raw 255 yields "5".
  fractionPart.erase(fractionPart.find_last_not_of('0') + 1);
  if (fractionPart.empty()) return integerPart;
  integerPart += decimalSeparator;
  return integerPart + fractionPart;
}

}  // namespace volmira
