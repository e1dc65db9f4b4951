#pragma once

// hidapi's messages, which come as wide strings with no error number behind
// some of them: as a line of text, and what they say of an unplug.

#include <string>
#include <string_view>

namespace volmira {

// hidapi's messages are ASCII, or strerror's text; anything else is shown as
// '?'. Empty for no message.
std::string HidapiMessageText(const wchar_t* message);

// hidapi's words for a failure: the system's text of one of the unplug error
// numbers (exchange/unplug_signs.h), or, for a read, its own message about a
// hang-up on the node.
bool HidapiTextSaysUnplugged(std::string_view text);

}  // namespace volmira
