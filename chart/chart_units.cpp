/*
 * Turns a setup, or plain volts, into a table of values by code for each input, and derives from
 * these tables the axes, means and texts the chart draws. UnitsOfRecording starts from the setup's
 * tables and overwrites the codes its rows contain. AxesOf takes the range of whole tables rather
 * than of the samples in view, and RowOnAxis then maps a value to a pixel row on such an axis.
 */
#include "chart/chart_units.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "setup/setup.h"

namespace volmira {

namespace {

// The readouts of volts, and of a quantity whose setup leaves them open.
constexpr int kDefaultDecimals = 3;
// About this many steps between the bottom and the top of an axis.
constexpr double kSteps = 5.0;

QString FromUtf8(const std::string& text) {
  return QString::fromStdString(text);
}

// Gaps and equal neighbours are skipped, so 1, 2, 2, 3 passes in either direction, while 1, 2, 1
// fails at the first turn.
bool Monotonic(const setup::CodeValues& values) {
  int direction = 0;
  std::optional<double> previous;
  for (const std::optional<double>& value : values) {
    if (!value) continue;
    if (previous && *value != *previous) {
      const int now = *value > *previous ? 1 : -1;
      if (direction != 0 && now != direction) return false;
      direction = now;
    }
    previous = value;
  }
  return true;
}

InputUnits UnitsOfInput(const setup::InputSetup& input) {
  InputUnits units;
  units.name = FromUtf8(input.name);
  units.unit = FromUtf8(input.unit);
  units.decimals = input.decimals.value_or(kDefaultDecimals);
  units.values = input.values;
  units.monotonic = Monotonic(units.values);
  return units;
}

// The smallest of 1, 2, 2.5 and 5 times a power of ten not below `rough`.
double NiceStep(double rough) {
  // `rough` must be above zero for the logarithm; AxisOver widens flat ranges before it calls
  // this.
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double mantissa : {1.0, 2.0, 2.5, 5.0}) {
    if (mantissa * power >= rough * (1 - 1e-9)) return mantissa * power;
  }
  // Reached when the leading digits exceed 5: for 0.7 the power is 0.1, even 0.5 is too small, and
  // the step becomes 1.
  return 10 * power;
}

// Finds the fewest decimals that write the step exactly, up to 9: 0.25 gives 0.25, 2.5, then 25,
// so two. The tolerance absorbs floating-point error in the product.
int DecimalsOf(double step) {
  for (int decimals = 0; decimals < 9; ++decimals) {
    const double scaled = step * std::pow(10.0, decimals);
    if (std::abs(scaled - std::round(scaled)) < 1e-6 * scaled) return decimals;
  }
  return 9;
}

ValueAxis AxisOver(double low, double high, const QString& unit) {
  ValueAxis axis;
  axis.unit = unit;
  // AxesOf passes an infinite, inverted range when Extend found no value.
  if (!(low <= high)) {  // no code has a value
    low = 0;
    high = 1;
  }
  if (high - low < std::max(std::abs(high), 1.0) * 1e-9) {
    // A scale that gives one value for every code: a band around it.
    low -= std::max(std::abs(low) * 0.1, 0.5);
    high += std::max(std::abs(high) * 0.1, 0.5);
  }
  axis.step = NiceStep((high - low) / kSteps);
  // Values from 0.2 to 4.8 give a step of 1 and an axis from 0 to 5. The 1e-9 keeps a bound that
  // already lies on a step, give or take rounding, from adding another step.
  axis.bottom = std::floor(low / axis.step + 1e-9) * axis.step;
  axis.top = std::ceil(high / axis.step - 1e-9) * axis.step;
  axis.decimals = DecimalsOf(axis.step);
  return axis;
}

void Extend(const InputUnits& input, double& low, double& high) {
  for (const std::optional<double>& value : input.values) {
    if (!value) continue;
    low = std::min(low, *value);
    high = std::max(high, *value);
  }
}

}  // namespace

ChartUnits VoltUnits() {
  ChartUnits units;
  // `monotonic` keeps its default of true, which relies on VoltsOfCode never turning back.
  for (InputUnits& input : units.inputs) {
    input.unit = QStringLiteral("V");
    for (std::size_t code = 0; code < input.values.size(); ++code) {
      input.values[code] = setup::VoltsOfCode(static_cast<std::uint8_t>(code));
    }
  }
  return units;
}

ChartUnits UnitsOfSetup(const setup::Setup& setup) {
  ChartUnits units;
  for (std::size_t i = 0; i < units.inputs.size(); ++i) {
    units.inputs[i] = UnitsOfInput(setup.inputs[i]);
  }
  return units;
}

ChartUnits UnitsOfRecording(const setup::Setup& setup, const std::vector<RecordedRow>& rows) {
  ChartUnits units = UnitsOfSetup(setup);
  // The tables already hold the setup's values, so a separate mark is needed to tell which codes a
  // row has replaced.
  std::array<std::array<bool, 256>, 2> taken{};
  for (const RecordedRow& row : rows) {
    if (!row.values || !row.inputs) continue;
    for (std::size_t i = 0; i < units.inputs.size(); ++i) {
      const std::uint8_t code = (*row.inputs)[i];
      if (taken[i][code]) continue;
      taken[i][code] = true;
      units.inputs[i].values[code] = (*row.values)[i];
    }
  }
  // Recorded values may turn back where the setup's did not, and Extremes skips the codes between
  // the ends when this flag is true.
  for (InputUnits& input : units.inputs) input.monotonic = Monotonic(input.values);
  return units;
}

ValueAxes AxesOf(const ChartUnits& units) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  const std::array<InputUnits, 2>& inputs = units.inputs;
  ValueAxes axes;
  double low = kNone;
  double high = -kNone;
  Extend(inputs[0], low, high);
  // Units are compared as text, so "V" and "mV" get separate axes.
  if (inputs[1].unit == inputs[0].unit) {
    Extend(inputs[1], low, high);
    axes.left = AxisOver(low, high, inputs[0].unit);
    return axes;
  }
  axes.left = AxisOver(low, high, inputs[0].unit);
  // Starts afresh, so that the first input's range does not stretch the second axis.
  low = kNone;
  high = -kNone;
  Extend(inputs[1], low, high);
  axes.right = AxisOver(low, high, inputs[1].unit);
  axes.axisOf[1] = 1;
  return axes;
}

std::optional<double> MeanValue(const setup::CodeValues& values, const ColumnSummary& column,
                                std::size_t input) {
  if (!column.HasData()) return std::nullopt;
  const double code =
      static_cast<double>(column.inputs[input].sum) / static_cast<double>(column.count);
  const auto below = static_cast<std::size_t>(std::floor(code));
  // A mean of exactly 255 has no code above it, so both neighbours are then the last one.
  const std::size_t above = std::min<std::size_t>(below + 1, values.size() - 1);
  const std::optional<double>& low = values[below];
  const std::optional<double>& high = values[above];
  // A mean code of 10.25 between values 2 and 4 gives 2.5. When just one neighbour has a value,
  // that one is returned as it is.
  if (low && high) return *low + (*high - *low) * (code - static_cast<double>(below));
  return low ? low : high;
}

// On an axis from 0 to 5 with `top` 10 and 101 rows, 5 falls on row 10, 2.5 on 60 and 0 on 110.
// Values beyond the axis are not clamped.
int RowOnAxis(const ValueAxis& axis, double value, int top, int rows) {
  return top +
         static_cast<int>(std::lround((axis.top - value) / (axis.top - axis.bottom) * (rows - 1)));
}

QString NumberText(double value, int decimals, const QString& point) {
  QString text = QString::number(value, 'f', decimals);
  // No "-0" where a value rounds to nothing.
  if (text.startsWith(QLatin1Char('-')) &&
      text.count(QLatin1Char('0')) == text.size() - 1 - (decimals > 0 ? 1 : 0)) {
    text.remove(0, 1);
  }
  text.replace(QLatin1Char('.'), point);
  return text;
}

}  // namespace volmira
