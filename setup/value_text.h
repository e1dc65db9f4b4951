#pragma once

// An input's value as a person reads it: with the setup's decimals, else the
// shortest text that reads back exactly; "." for the decimal point.

#include <optional>
#include <string>

namespace volmira::setup {

std::string ShownValue(double value, std::optional<int> decimals);

}  // namespace volmira::setup
