/*
 * Checks the hidapi backend against the HID devices attached at the time, and the descriptor
 * reader's path check against fixed strings. Each backend test gets a fresh HidapiBackend from the
 * fixture. With nothing attached the listing loop has no rounds and its test passes, while the
 * other tests bring their own paths.
 */
#include "exchange/hidapi_backend.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "exchange/report_descriptor_source.h"

// Runs against whatever is attached to this machine; no board is needed.

namespace volmira {
namespace {

class HidapiBackendTest : public ::testing::Test {
 protected:
  HidapiBackend backend_;
};

TEST_F(HidapiBackendTest, EnumerateListsEachDeviceOnce) {
  std::set<std::string> paths;
  for (const HidDeviceInfo& device : backend_.Enumerate()) {
    EXPECT_FALSE(device.path.empty());
    // insert gives false in second when the set already holds the path, so a repeated node fails
    // here.
    EXPECT_TRUE(paths.insert(device.path).second) << device.path << " listed twice";
  }
}

TEST_F(HidapiBackendTest, OpenFailsForWhatIsNoHidDevice) {
  for (const std::string path : {"", "/dev/hidraw999999", "/dev/null", "/nonexistent/hidraw0"}) {
    EXPECT_EQ(backend_.Open(path), nullptr) << path;
  }
}

TEST(ReadReportDescriptorTest, RefusesPathsThatAreNotHidrawNodes) {
  // The length 15 keeps the NUL and the "/x" behind it in the string.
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
