/*
 * Feeds the descriptor reader strings that are not the path of a hidraw node, many of them off by
 * little, and expects nullopt for each.
 */
#include "exchange/report_descriptor_source.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace volmira {
namespace {

TEST(ReadReportDescriptorTest, RefusesPathsThatAreNotHidrawNodes) {
  // The NUL case gives its length, 12 + 1 + 2 = 15, since a string made from the bare literal
  // would end at the NUL as /dev/hidraw1.
  const std::vector<std::string> paths = {
      "",
      "/dev/hidraw",
      "/dev/hidrawx",
      "/dev/hidraw-1",
      "/dev/hidraw 1",
      "/dev/hidraw1 ",
      "/dev/hidraw1/",
      "dev/hidraw1",
      "/dev//hidraw1",
      "/dev/hidraw0/../../../../etc/passwd",
      "/dev/hidraw../../../../proc/self/environ",
      std::string("/dev/hidraw1\0/x", 15),
      "/dev/hidraw1234567890123",
      "/sys/class/hidraw/hidraw0/device/report_descriptor",
      "/dev/usb/hiddev0",
  };
  for (const std::string& path : paths) {
    EXPECT_EQ(ReadReportDescriptor(path), std::nullopt) << path;
  }
}

}  // namespace
}  // namespace volmira
