#include "exchange/hidapi/hidapi_messages.h"

#include <cstring>

#include "exchange/unplug_signs.h"

namespace volmira {

std::string HidapiMessageText(const wchar_t* message) {
  std::string text;
  if (message == nullptr) return text;
  for (const wchar_t* c = message; *c != L'\0'; ++c) {
    text += (*c >= 0x20 && *c < 0x7F) ? static_cast<char>(*c) : '?';
  }
  return text;
}

bool HidapiTextSaysUnplugged(std::string_view text) {
  // hidapi reports a hang-up on the node (POLLHUP, POLLERR) in these words
  // only, with no error number behind them.
  if (text.find("(device disconnected)") != std::string_view::npos) return true;
  for (const int unplugged : kUnpluggedErrorNumbers) {
    if (text == std::strerror(unplugged)) return true;
  }
  return false;
}

}  // namespace volmira
