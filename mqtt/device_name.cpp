/*
 * Checks names against one set of allowed characters and builds default names that keep to it,
 * from the host's name and the board's port path.
 */
#include "mqtt/device_name.h"

#include <unistd.h>

#include <array>

namespace volmira::mqtt {

namespace {

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

}  // namespace

std::string DeviceNameProblem(std::string_view name) {
  if (name.empty()) return "the name must not be empty";
  for (const char c : name) {
    if (!IsNameChar(c)) {
      // Appended: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string.
      std::string problem("the name \"");
      problem += name;
      problem += "\" may only hold letters A-Z a-z, digits, \"-\" and \"_\"";
      return problem;
    }
  }
  return {};
}

// Works byte by byte and keeps the length: a two-byte UTF-8 letter becomes "__", and different
// texts can end up with the same name.
std::string SanitizedName(std::string_view text) {
  std::string name(text);
  for (char& c : name) {
    if (!IsNameChar(c)) c = '_';
  }
  return name;
}

std::string DefaultDeviceName(std::string_view hostName,
                              const std::optional<std::string>& usbPortPath) {
  std::string name = SanitizedName(hostName.empty() ? std::string_view("volmira") : hostName);
  if (usbPortPath && !usbPortPath->empty()) {
    name += '_';
    name += SanitizedName(*usbPortPath);
  }
  return name;
}

std::string LocalHostName() {
  // The array starts zeroed and gethostname() is given one byte less, so the text ends in a NUL
  // even when cut short.
  std::array<char, 256> text{};
  if (gethostname(text.data(), text.size() - 1) != 0 || text[0] == '\0') return "volmira";
  return text.data();
}

}  // namespace volmira::mqtt
