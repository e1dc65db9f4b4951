#include "cli/duration.h"

#include <array>
#include <cstdint>

namespace volmira::cli {

namespace {

struct Unit {
  std::string_view name;
  std::int64_t nanoseconds;
};

constexpr std::array<Unit, 4> kUnits{
    {{"ms", 1'000'000}, {"s", 1'000'000'000}, {"min", 60'000'000'000}, {"h", 3'600'000'000'000}}};

// Long enough for any recording, short enough that no arithmetic below
// overflows.
constexpr std::int64_t kLongestNanoseconds = std::int64_t{366} * 24 * 3'600'000'000'000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<ParsedDuration> ParseDuration(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && IsDigit(text[end])) ++end;
  const std::string_view whole = text.substr(0, end);
  std::string_view fraction;
  if (end < text.size() && text[end] == '.') {
    const std::size_t start = ++end;
    while (end < text.size() && IsDigit(text[end])) ++end;
    fraction = text.substr(start, end - start);
    if (fraction.empty()) return std::nullopt;  // "1.s" is a typo, not a second
  }
  if (whole.empty()) return std::nullopt;
  const std::string_view unitName = text.substr(end);

  const Unit* unit = nullptr;
  for (const Unit& candidate : kUnits) {
    if (candidate.name == unitName) unit = &candidate;
  }
  if (unit == nullptr) return std::nullopt;

  // Leading zeros are harmless; many digits beyond them are not.
  std::int64_t wholeValue = 0;
  for (const char c : whole) {
    wholeValue = wholeValue * 10 + (c - '0');
    if (wholeValue > kLongestNanoseconds / unit->nanoseconds) return std::nullopt;
  }
  std::int64_t nanoseconds = wholeValue * unit->nanoseconds;
  // Each fraction digit adds its share of the unit; digits below a
  // nanosecond add nothing.
  std::int64_t place = unit->nanoseconds;
  for (const char c : fraction) {
    place /= 10;
    nanoseconds += (c - '0') * place;
  }
  if (nanoseconds > kLongestNanoseconds) return std::nullopt;

  std::string shown(text.substr(0, end));
  shown += ' ';
  shown += unit->name;
  return ParsedDuration{std::chrono::nanoseconds(nanoseconds), std::move(shown)};
}

}  // namespace volmira::cli
