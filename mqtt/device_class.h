#pragma once

// Home Assistant's sensor device classes and the units each accepts: a value
// sensor whose device class does not take its unit (or that Home Assistant
// does not know) is refused by Home Assistant, so the setup's pair is checked
// before anything is sent.

#include <optional>
#include <string>
#include <string_view>

namespace volmira::mqtt {

// Why Home Assistant would refuse `deviceClass` with `unit` (in English, for
// the input's name to be put before it); none when it takes them, or when
// there is no device class.
std::optional<std::string> DeviceClassWarning(std::string_view deviceClass, std::string_view unit);

}  // namespace volmira::mqtt
