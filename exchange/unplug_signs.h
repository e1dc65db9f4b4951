#pragma once

// How a failing call says that the device it talked to has been unplugged.
// The call's own words decide: a look at the system afterwards may still see
// the device, since the kernel and udev take tens of milliseconds to remove
// its node.

#include <string_view>

namespace volmira {

// ENOENT (the node is gone), ENODEV (the device behind it is gone), ENXIO
// (nothing answers at the node any more).
bool ErrorNumberSaysUnplugged(int errorNumber);

// hidapi's words for a failure: the system's text of one of those error
// numbers, or, for a read, its own message about a hang-up on the node.
bool HidapiTextSaysUnplugged(std::string_view text);

}  // namespace volmira
