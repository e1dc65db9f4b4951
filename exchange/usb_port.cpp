/*
 * Checks a port name by cutting it at its dash and dots.
 */
#include "exchange/usb_port.h"

#include <algorithm>
#include <cstddef>

namespace volmira {

namespace {

bool IsNumber(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool IsUsbPortName(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || !IsNumber(text.substr(0, dash))) return false;
  std::string_view ports = text.substr(dash + 1);
  // Takes one number each turn: "1-1.4" checks "1", then "4", while "1-1." fails on the empty
  // piece after its dot.
  for (;;) {
    const std::size_t dot = ports.find('.');
    if (!IsNumber(ports.substr(0, dot))) return false;
    if (dot == std::string_view::npos) return true;
    ports.remove_prefix(dot + 1);
  }
}

}  // namespace volmira
