#include "exchange/unplug_signs.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace volmira {
namespace {

// An unplug is told by the failing call's error number; other failures leave
// the board where it was.
TEST(UnplugSignsTest, TellsAnUnplugFromOtherErrorNumbers) {
  struct ErrorCase {
    int error;
    bool unplugged;
  };
  for (const auto& [error, unplugged] :
       {ErrorCase{ENOENT, true}, ErrorCase{ENODEV, true}, ErrorCase{ENXIO, true},
        ErrorCase{0, false}, ErrorCase{EIO, false}, ErrorCase{EPIPE, false},
        ErrorCase{ETIMEDOUT, false}, ErrorCase{EACCES, false}}) {
    EXPECT_EQ(ErrorNumberSaysUnplugged(error), unplugged) << error;
  }
}

}  // namespace
}  // namespace volmira
