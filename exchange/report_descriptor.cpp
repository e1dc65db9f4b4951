#include "exchange/report_descriptor.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>
#include <vector>

namespace volmira {

namespace {

constexpr std::uint8_t kLongItemPrefix = 0xFE;
constexpr std::array<std::size_t, 4> kShortItemDataSizes = {0, 1, 2, 4};

constexpr std::uint8_t kMainItem = 0;
constexpr std::uint8_t kGlobalItem = 1;

constexpr std::uint8_t kInputTag = 0x8;
constexpr std::uint8_t kOutputTag = 0x9;

constexpr std::uint8_t kReportSizeTag = 0x7;
constexpr std::uint8_t kReportIdTag = 0x8;
constexpr std::uint8_t kReportCountTag = 0x9;
constexpr std::uint8_t kPushTag = 0xA;
constexpr std::uint8_t kPopTag = 0xB;

constexpr std::uint32_t kMaxReportId = 255;
// Real descriptors nest one or two levels; the bound only stops a hostile one
// from growing the stack without end.
constexpr std::size_t kMaxPushDepth = 16;
// The longest report whose byte length, ID byte included, still fits in 16 bits.
constexpr std::uint64_t kMaxReportBits = (std::numeric_limits<std::uint16_t>::max() - 1) * 8ULL;

struct GlobalState {
  std::uint32_t reportSize = 0;
  std::uint32_t reportCount = 0;
  std::uint8_t reportId = 0;
};

// Bits per report ID of one kind; reports of a device without IDs count as ID 0.
struct ReportBits {
  std::array<std::uint64_t, kMaxReportId + 1> perId{};
  bool any = false;

  bool Add(const GlobalState& state) {
    // Both factors are below 2^32, so the product cannot wrap.
    const std::uint64_t itemBits = std::uint64_t{state.reportSize} * state.reportCount;
    std::uint64_t& total = perId[state.reportId];
    if (itemBits > kMaxReportBits - total) return false;
    total += itemBits;
    any = true;
    return true;
  }

  std::uint16_t LongestByteLength() const {
    if (!any) return 0;
    const std::uint64_t bits = *std::ranges::max_element(perId);
    return static_cast<std::uint16_t>(1 + (bits + 7) / 8);
  }
};

}  // namespace

std::optional<ReportLengths> ParseReportDescriptor(std::span<const std::uint8_t> descriptor) {
  GlobalState state;
  std::vector<GlobalState> stack;
  ReportBits input;
  ReportBits output;
  bool usesReportIds = false;

  std::size_t pos = 0;
  while (pos < descriptor.size()) {
    const std::uint8_t prefix = descriptor[pos++];
    const std::size_t left = descriptor.size() - pos;

    if (prefix == kLongItemPrefix) {
      // Long items carry no report layout; only their length matters.
      if (left < 2 || left - 2 < descriptor[pos]) return std::nullopt;
      pos += 2 + descriptor[pos];
      continue;
    }

    const std::size_t dataSize = kShortItemDataSizes[prefix & 0x3];
    if (left < dataSize) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < dataSize; ++i) {
      value |= std::uint32_t{descriptor[pos + i]} << (8 * i);
    }
    pos += dataSize;

    const std::uint8_t type = (prefix >> 2) & 0x3;
    const std::uint8_t tag = prefix >> 4;
    if (type == kMainItem) {
      if (tag == kInputTag && !input.Add(state)) return std::nullopt;
      if (tag == kOutputTag && !output.Add(state)) return std::nullopt;
    } else if (type == kGlobalItem) {
      switch (tag) {
        case kReportSizeTag:
          state.reportSize = value;
          break;
        case kReportCountTag:
          state.reportCount = value;
          break;
        case kReportIdTag:
          // ID 0 is reserved: on the wire it means "this device has no IDs".
          if (value == 0 || value > kMaxReportId) return std::nullopt;
          state.reportId = static_cast<std::uint8_t>(value);
          usesReportIds = true;
          break;
        case kPushTag:
          if (stack.size() == kMaxPushDepth) return std::nullopt;
          stack.push_back(state);
          break;
        case kPopTag:
          if (stack.empty()) return std::nullopt;
          state = stack.back();
          stack.pop_back();
          break;
        default:
          break;
      }
    }
  }

  return ReportLengths{.inputReportByteLength = input.LongestByteLength(),
                       .outputReportByteLength = output.LongestByteLength(),
                       .usesReportIds = usesReportIds};
}

}  // namespace volmira
