#pragma once

// How a failing call says that the device it talked to has been unplugged.
// The call's own words decide: a look at the system afterwards may still see
// the device, since the kernel and udev take tens of milliseconds to remove
// its node.

#include <array>
#include <cerrno>

namespace volmira {

// ENOENT (the node is gone), ENODEV (the device behind it is gone), ENXIO
// (nothing answers at the node any more).
inline constexpr std::array kUnpluggedErrorNumbers{ENOENT, ENODEV, ENXIO};

bool ErrorNumberSaysUnplugged(int errorNumber);

}  // namespace volmira
