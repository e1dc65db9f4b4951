/*
 * Looks an errno value up in the header's list of unplug errors.
 */
#include "exchange/unplug_signs.h"

#include <algorithm>

namespace volmira {

bool ErrorNumberSaysUnplugged(int errorNumber) {
  return std::ranges::find(kUnpluggedErrorNumbers, errorNumber) != kUnpluggedErrorNumbers.end();
}

}  // namespace volmira
