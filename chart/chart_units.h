#pragma once

// What the chart shows of each input: its name, its unit, the value of each
// of the converter's 256 codes and the decimals of its readouts; and the
// value axes they make, one per unit. Volts without a setup; a setup's
// quantities with one. The store keeps codes, so a new setup re-scales all
// that is kept at once.

#include <QString>
#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "chartdata/sample_store.h"
#include "recording/csv_row_parser.h"
#include "setup/scale.h"

namespace volmira {

namespace setup {
struct Setup;
}

struct InputUnits {
  QString name;                // empty: the chart's own label
  QString unit;                // may be empty: a count, a ratio
  int decimals = 3;            // of the readouts
  setup::CodeValues values{};  // by code; none leaves a gap
  bool monotonic = true;       // the values never turn back as the codes rise
};

struct ChartUnits {
  std::array<InputUnits, 2> inputs;
};

// Both inputs in volts, three decimals: the chart without a setup.
ChartUnits VoltUnits();
// As the setup names and scales them.
ChartUnits UnitsOfSetup(const setup::Setup& setup);
// A recording made with `setup`: where its rows hold value columns, each
// code's value is the one the file gives for it (the first row that has the
// code), so that the chart shows what was recorded; the setup gives the
// codes no row has, the names, units and decimals.
ChartUnits UnitsOfRecording(const setup::Setup& setup, const std::vector<RecordedRow>& rows);

// A value axis: the plot's bottom and top row stand for `bottom` and `top`,
// labels every `step`, `decimals` of them.
struct ValueAxis {
  double bottom = 0;
  double top = 1;
  double step = 1;
  int decimals = 0;
  QString unit;
};

// One axis per unit: input 1's on the left, with input 2 when it shares the
// unit; input 2's on the right when it does not. Each spans every value its
// inputs' codes can take, rounded out to whole steps, so that new runs never
// move it.
struct ValueAxes {
  ValueAxis left;
  std::optional<ValueAxis> right;
  std::array<int, 2> axisOf{0, 0};  // 0: left, 1: right
};
ValueAxes AxesOf(const ChartUnits& units);

// The pixel row of `value` on a plot of `rows` rows from `top`: the axis's
// top on the first, its bottom on the last.
int RowOnAxis(const ValueAxis& axis, double value, int top, int rows);

// The least and the greatest of what a column's codes give, by `byCode`
// (values or pixel rows): over the range of its codes when both ends give
// something (the ends alone when the values never turn back), else what its
// first and last codes give; nothing when they give nothing either. A code
// without a value inside the range is not told apart from the others.
template <typename T>
std::optional<std::pair<T, T>> Extremes(const std::array<std::optional<T>, 256>& byCode,
                                        bool monotonic, const ColumnSummary::Input& input) {
  const std::optional<T>& low = byCode[input.min];
  const std::optional<T>& high = byCode[input.max];
  std::optional<std::pair<T, T>> span;
  const auto take = [&span](T value) {
    span = span ? std::pair<T, T>{std::min(span->first, value), std::max(span->second, value)}
                : std::pair<T, T>{value, value};
  };
  if (low && high) {
    take(*low);
    take(*high);
    if (monotonic) return span;
    for (int code = input.min + 1; code < input.max; ++code) {
      if (byCode[static_cast<std::size_t>(code)]) take(*byCode[static_cast<std::size_t>(code)]);
    }
    return span;
  }
  if (byCode[input.first]) take(*byCode[input.first]);
  if (byCode[input.last]) take(*byCode[input.last]);
  return span;
}

// The mean of a column's values: that of its mean code, between the two
// codes around it. Exact for a straight-line scale; for a curved one it
// stands off by the curve's bend over the column's codes.
std::optional<double> MeanValue(const setup::CodeValues& values, const ColumnSummary& column,
                                std::size_t input);

// "2.5" with `point` as the decimal point, `decimals` of them.
QString NumberText(double value, int decimals, const QString& point);

}  // namespace volmira
