#pragma once

// What every benchmark program hands to bench/run: one line per table row on
// standard output, fields separated by tabs. Everything else a program has to
// say goes to standard error, which bench/run keeps in a log.

#include <string>
#include <string_view>
#include <vector>

namespace volmira::bench {

struct Spread {
  double median = 0;
  double min = 0;
  double max = 0;
};

// Of at least one sample; the median of an even count is the mean of the two
// middle samples.
Spread SpreadOf(std::vector<double> samples);

// "2.31 µs", "4.00 ms", "1.002 s": three significant digits at least, in the
// unit that suits `seconds`.
std::string Duration(double seconds);
// "2.31 µs (2.28–2.40)": all three in the median's unit.
std::string DurationSpread(const Spread& seconds);
std::string Bytes(double bytes);  // "21.4 MiB"
std::string BytesSpread(const Spread& bytes);
std::string Percent(double fraction);  // "0.058 %"
std::string Times(double ratio);       // "1.07 ×"

struct Row {
  std::string id;  // the row's number in the table, e.g. "3b"
  std::string what;
  std::string ours;
  std::string reference;
  std::string ratio;
  std::string target;
  bool met = false;
  // False for a figure shown for information only: its Met column says so
  // instead of yes or NO.
  bool judged = true;
};

void PrintRow(const Row& row);

}  // namespace volmira::bench
