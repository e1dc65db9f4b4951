/*
 * Turns output field texts into numbers and a report byte, and a raw input value into its volts as
 * text. ExpectedOutputByte reads each text through ExpectedFieldValue and gives up at the first
 * that is no number. ExactVoltsText stands apart and uses integers alone, so no floating-point
 * rounding enters its result.
 */
#include "tests/support/expected_values.h"

#include <charconv>
#include <cstddef>
#include <regex>
#include <string>

namespace volmira::test {

// Leading spaces are allowed, trailing ones are not, and only decimal takes a sign. "$FFFFFFFF"
// gives -1.
std::optional<std::int64_t> ExpectedFieldValue(std::string_view text) {
  static const std::regex kDecimal(R"(^ *([+-]?)([0-9]+)$)");
  static const std::regex kHex(R"(^ *(\$|0[xX]|[xX])([0-9a-fA-F]+)$)");
  const std::string whole(text);
  std::smatch match;
  if (std::regex_match(whole, match, kDecimal)) {
    const std::string digits = match[2].str();
    std::int64_t magnitude = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    const std::int64_t value = match[1].str() == "-" ? -magnitude : magnitude;
    // The range is checked after the sign is applied, so -2147483648 passes and 2147483648 does
    // not.
    if (value < -2'147'483'648LL || value > 2'147'483'647LL) return std::nullopt;
    return value;
  }
  if (std::regex_match(whole, match, kHex)) {
    std::string digits = match[2].str();
    // Leading zeros do not count towards the eight digits. If all are zeros, npos erases the whole
    // string and bits stays 0.
    digits.erase(0, digits.find_first_not_of('0'));
    if (digits.size() > 8) return std::nullopt;
    std::uint32_t bits = 0;
    if (!digits.empty()) std::from_chars(digits.data(), digits.data() + digits.size(), bits, 16);
    // Eight hexadecimal digits are a 32-bit two's complement pattern.
    return bits >= 0x8000'0000U ? static_cast<std::int64_t>(bits) - 0x1'0000'0000LL
                                : static_cast<std::int64_t>(bits);
  }
  return std::nullopt;
}

std::optional<std::uint8_t> ExpectedOutputByte(const OutputStates& texts) {
  std::int64_t sum = 0;
  std::int64_t weight = 1;
  for (const std::string& text : texts) {
    const auto value = ExpectedFieldValue(text);
    if (!value) return std::nullopt;
    sum += weight * *value;
    weight *= 2;
  }
  // In C++ the remainder of a negative sum is negative, so 256 is added: -1 becomes 255.
  return static_cast<std::uint8_t>(((sum % 256) + 256) % 256);
}

// Long division of 5 * raw by 255 into a digit string, then half-up rounding
// with carry on that string.
std::string ExactVoltsText(int raw, std::string_view separator) {
  const int numerator = 5 * raw;
  std::string all = std::to_string(numerator / 255);  // one digit: 0..5
  int remainder = numerator % 255;
  for (int i = 0; i < 40; ++i) {
    remainder *= 10;
    all += static_cast<char>('0' + remainder / 255);
    remainder %= 255;
  }
  // The point sits after index 0.
  const std::size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return "0";
  // The digit at cut is the sixteenth significant one, which decides the rounding.
  const std::size_t cut = first + 15;
  const bool roundUp = all[cut] >= '5';
  all.resize(cut);
  if (roundUp) {
    std::size_t i = all.size();
    while (i > 0 && all[i - 1] == '9') all[--i] = '0';
    // The integer digit of a value up to 5 never carries past itself.
    ++all[i - 1];
  }
  const std::string integer = all.substr(0, 1);
  std::string rest = all.substr(1);
  // For raw 255 all decimals are zeros: npos + 1 is 0, everything goes, and "5" remains.
  rest.erase(rest.find_last_not_of('0') + 1);
  return rest.empty() ? integer : integer + std::string(separator) + rest;
}

}  // namespace volmira::test
