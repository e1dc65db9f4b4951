/*
 * Turns measured figures into text and prints finished table rows as tab-separated lines on
 * standard output. Samples are reduced to a median and extremes, then scaled to a readable unit;
 * durations and byte counts share that path and differ only in their unit table. Formatting and
 * printing meet only in the strings of a Row, and nothing is kept between calls.
 */
#include "bench/bench_report.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace volmira::bench {

namespace {

struct Unit {
  double scale;  // how many of the unit make one base unit
  const char* name;
};

// Largest unit first: UnitFor takes the first one in which the value reaches 1, so 0.0025 s fails
// at "s" (0.0025) and stops at "ms" (2.5).
constexpr std::array kTimeUnits = {Unit{1, "s"}, Unit{1e3, "ms"}, Unit{1e6, "µs"}, Unit{1e9, "ns"}};
constexpr std::array kByteUnits = {Unit{1.0 / (1024 * 1024 * 1024), "GiB"},
                                   Unit{1.0 / (1024 * 1024), "MiB"}, Unit{1.0 / 1024, "KiB"},
                                   Unit{1, "B"}};

template <std::size_t N>
Unit UnitFor(double value, const std::array<Unit, N>& units) {
  for (const Unit& unit : units) {
    if (std::abs(value) * unit.scale >= 1) return unit;
  }
  // Zero and values below one of the smallest unit end here.
  return units.back();
}

// Three significant digits, more when the integer part has more.
std::string Number(double value) {
  const double magnitude = std::abs(value);
  // 2.314 gives "2.31", 23.14 gives "23.1" and 1002 gives "1002".
  const int decimals = magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : 2;
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  return text.data();
}

template <std::size_t N>
std::string Scaled(double value, const std::array<Unit, N>& units) {
  const Unit unit = UnitFor(value, units);
  return Number(value * unit.scale) + " " + unit.name;
}

template <std::size_t N>
std::string ScaledSpread(const Spread& spread, const std::array<Unit, N>& units) {
  // The median alone picks the unit, so the extremes stay comparable with it: 900 µs beside a
  // median of 1.2 ms prints as 0.90.
  const Unit unit = UnitFor(spread.median, units);
  return Number(spread.median * unit.scale) + " " + unit.name + " (" +
         Number(spread.min * unit.scale) + "–" + Number(spread.max * unit.scale) + ")";
}

}  // namespace

Spread SpreadOf(std::vector<double> samples) {
  // The indexing, front() and back() below need at least one sample.
  if (samples.empty()) throw std::invalid_argument("no samples");
  std::sort(samples.begin(), samples.end());
  const std::size_t middle = samples.size() / 2;
  // With four samples middle is 2, so the sorted samples 1 and 2 are averaged.
  const double median =
      samples.size() % 2 == 1 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  return {median, samples.front(), samples.back()};
}

std::string Duration(double seconds) {
  // Without this, zero would print as "0.00 ns".
  if (seconds == 0) return "0";
  return Scaled(seconds, kTimeUnits);
}

std::string DurationSpread(const Spread& seconds) {
  return ScaledSpread(seconds, kTimeUnits);
}

std::string Bytes(double bytes) {
  return Scaled(bytes, kByteUnits);
}

std::string BytesSpread(const Spread& bytes) {
  return ScaledSpread(bytes, kByteUnits);
}

std::string Percent(double fraction) {
  std::array<char, 64> text{};
  // %.3g drops trailing zeros and changes to exponent notation from 1000 % up.
  std::snprintf(text.data(), text.size(), "%.3g %%", fraction * 100);
  return text.data();
}

std::string Times(double ratio) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%.2f ×", ratio);
  return text.data();
}

void PrintRow(const Row& row) {
  // Tabs separate the fields, so none may hide inside one.
  const auto clean = [](std::string text) {
    std::replace(text.begin(), text.end(), '\t', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
  };
  // When judged is false, met is ignored. std::endl flushes each row as it is printed.
  std::cout << "ROW\t" << clean(row.id) << '\t' << clean(row.what) << '\t' << clean(row.ours)
            << '\t' << clean(row.reference) << '\t' << clean(row.ratio) << '\t' << clean(row.target)
            << '\t'
            << (!row.judged ? "report only"
                : row.met   ? "yes"
                            : "NO")
            << std::endl;
}

}  // namespace volmira::bench
