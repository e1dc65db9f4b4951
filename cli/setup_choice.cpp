/*
 * Joins each input's name, its code converted through that input's scale, and its unit into one
 * line of text, for both inputs in order.
 */
#include "cli/setup_choice.h"

#include <optional>
#include <utility>

#include "setup/value_text.h"

namespace volmira::cli {

std::array<std::string, 2> ValueLines(const setup::Setup& setup,
                                      const std::array<std::uint8_t, 2>& inputs) {
  std::array<std::string, 2> lines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const setup::InputSetup& input = setup.inputs[i];
    std::string line = (input.name.empty() ? "Input " + std::to_string(i + 1) : input.name) + ": ";
    // Tests whether there is a value, not whether it is nonzero, so 0 is still printed.
    if (const std::optional<double> value = input.Value(inputs[i])) {
      line += setup::ShownValue(*value, input.decimals);
      if (!input.unit.empty()) line += ' ' + input.unit;
    } else {
      line += "no value";
    }
    lines[i] = std::move(line);
  }
  return lines;
}

}  // namespace volmira::cli
