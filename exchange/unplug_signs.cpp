#include "exchange/unplug_signs.h"

#include <array>
#include <cerrno>
#include <cstring>

namespace volmira {

namespace {

constexpr std::array kUnpluggedErrors{ENOENT, ENODEV, ENXIO};

}  // namespace

bool ErrorNumberSaysUnplugged(int errorNumber) {
  for (const int unplugged : kUnpluggedErrors) {
    if (errorNumber == unplugged) return true;
  }
  return false;
}

bool HidapiTextSaysUnplugged(std::string_view text) {
  // hidapi reports a hang-up on the node (POLLHUP, POLLERR) in these words
  // only, with no error number behind them.
  if (text.find("(device disconnected)") != std::string_view::npos) return true;
  for (const int unplugged : kUnpluggedErrors) {
    if (text == std::strerror(unplugged)) return true;
  }
  return false;
}

}  // namespace volmira
