#include "exchange/hidapi/hidapi_backend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "exchange/report_descriptor_source.h"

// Runs against whatever is attached to this machine; no board is needed.

namespace volmira {
namespace {

class HidapiBackendTest : public ::testing::Test {
 protected:
  HidapiBackend backend_;
};

TEST_F(HidapiBackendTest, EnumerateListsEachDeviceOnceWithItsPlug) {
  const std::vector<HidDeviceInfo> devices = backend_.Enumerate();
  if (devices.empty()) GTEST_SKIP() << "no HID device on this machine";
  std::set<std::string> paths;
  for (const HidDeviceInfo& device : devices) {
    EXPECT_FALSE(device.path.empty());
    EXPECT_TRUE(paths.insert(device.path).second) << device.path << " listed twice";
    EXPECT_EQ(device.instance, ReadDeviceInstance(device.path));
  }
}

// How hidapi's bytes land in a report, report ID first: a device without
// report IDs gets the 0 put back in front, a short read is zero-filled, and
// nothing is written past the report.
struct FramingCase {
  const char* name;
  std::vector<std::uint8_t> received;
  bool usesReportIds;
  std::size_t reportSize;
  std::vector<std::uint8_t> expected;
};

class FrameReceivedReportTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(FrameReceivedReportTest, PutsTheBytesBehindTheReportId) {
  const FramingCase& framing = GetParam();
  std::vector<std::uint8_t> report(framing.reportSize + 1, 0xEE);
  FrameReceivedReport(framing.received, framing.usesReportIds,
                      std::span(report).first(framing.reportSize));
  EXPECT_EQ(std::vector(report.begin(), report.end() - 1), framing.expected);
  EXPECT_EQ(report.back(), 0xEE) << "written past the report";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrameReceivedReportTest,
    ::testing::Values(
        FramingCase{
            "Unnumbered", {128, 36, 7, 7, 7, 7, 7, 7}, false, 9, {0, 128, 36, 7, 7, 7, 7, 7, 7}},
        FramingCase{"Numbered", {3, 128, 36}, true, 3, {3, 128, 36}},
        FramingCase{"ShortReadIsZeroFilled", {128}, false, 9, {0, 128, 0, 0, 0, 0, 0, 0, 0}},
        FramingCase{"LongReadIsCut", {1, 2, 3, 4}, false, 3, {0, 1, 2}},
        FramingCase{"NumberedLongReadIsCut", {5, 1, 2, 3}, true, 2, {5, 1}},
        FramingCase{"NothingReceived", {}, false, 3, {0, 0, 0}},
        FramingCase{"ReportOfTheIdOnly", {9, 9}, false, 1, {0}},
        FramingCase{"EmptyReport", {9}, true, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HidapiBackendTest, OpenFailsForWhatIsNoHidDevice) {
  for (const std::string path : {"", "/dev/hidraw999999", "/dev/null", "/nonexistent/hidraw0"}) {
    EXPECT_EQ(backend_.Open(path), nullptr) << path;
  }
}

// The I/O thread opens while the main thread lists: hidapi's one error text
// for the process is rewritten by both (the sanitizer build sees a race here,
// a plain build may crash on a twice-freed text).
TEST_F(HidapiBackendTest, ListingAndOpeningFromTwoThreadsAtOnceIsSafe) {
  const std::size_t listedAlone = backend_.Enumerate().size();
  std::jthread opener([this, listedAlone] {
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(backend_.Open("/dev/hidraw-none"), nullptr);
      EXPECT_EQ(backend_.Enumerate().size(), listedAlone);
    }
  });
  for (int i = 0; i < 300; ++i) EXPECT_EQ(backend_.Enumerate().size(), listedAlone);
}

}  // namespace
}  // namespace volmira
