#include "setup/value_text.h"

#include <array>
#include <charconv>
#include <system_error>

namespace volmira::setup {

std::string ShownValue(double value, std::optional<int> decimals) {
  std::array<char, 64> text{};
  // to_chars without a format is the shortest text that reads back exactly,
  // in the "C" locale's form whatever the program's.
  const auto shortest = [&text, value] {
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return std::string(text.data(), result.ptr);
  };
  if (!decimals) return shortest();
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value,
                                    std::chars_format::fixed, *decimals);
  if (result.ec != std::errc{}) return shortest();
  std::string fixed(text.data(), result.ptr);
  // -0.001 to two decimals is 0.00: a sign on a zero only puzzles.
  if (fixed.front() == '-' && fixed.find_first_not_of("-0.") == std::string::npos) {
    fixed.erase(0, 1);
  }
  return fixed;
}

}  // namespace volmira::setup
