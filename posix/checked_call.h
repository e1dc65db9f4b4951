#pragma once

// A system call's result, or the errno it left as an exception: for set-up
// calls whose failure leaves nothing sensible to go on with.

#include <cerrno>
#include <system_error>

namespace volmira {

inline int CheckedCall(int result, const char* what) {
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
  return result;
}

}  // namespace volmira
