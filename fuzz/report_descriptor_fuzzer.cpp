// ParseReportDescriptor on arbitrary bytes: it stays inside the descriptor (the
// sanitizers watch that), agrees with a plain model of the item stream, and
// its lengths behave as lengths must when the descriptor grows.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "exchange/report_descriptor.h"

namespace {

using volmira::ParseReportDescriptor;
using volmira::ReportLengths;
using Bytes = std::vector<std::uint8_t>;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

struct Item {
  std::size_t end = 0;  // offset just past the item
  bool isLong = false;
  int type = 0;
  int tag = 0;
  std::uint32_t value = 0;
};

// Splits the descriptor into items; nullopt when the last one runs past the end.
std::optional<std::vector<Item>> Items(std::span<const std::uint8_t> bytes) {
  std::vector<Item> items;
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    Item item;
    const std::uint8_t prefix = bytes[pos];
    if (prefix == 0xFE) {
      if (bytes.size() - pos < 3) return std::nullopt;
      item.isLong = true;
      item.end = pos + 3 + bytes[pos + 1];
    } else {
      const std::size_t sizes[] = {0, 1, 2, 4};
      const std::size_t size = sizes[prefix % 4];
      item.end = pos + 1 + size;
      for (std::size_t i = 0; i < size && pos + 1 + i < bytes.size(); ++i) {
        item.value += std::uint32_t{bytes[pos + 1 + i]} << (8 * i);
      }
      item.type = (prefix / 4) % 4;
      item.tag = prefix / 16;
    }
    if (item.end > bytes.size()) return std::nullopt;
    items.push_back(item);
    pos = item.end;
  }
  return items;
}

// What the descriptor describes, taken straight from its items.
std::optional<ReportLengths> Model(const std::vector<Item>& items) {
  struct Globals {
    std::uint64_t size = 0, count = 0, id = 0;
  };
  Globals globals;
  std::vector<Globals> saved;
  std::map<std::uint64_t, std::uint64_t> inputBits, outputBits;
  bool ids = false;
  for (const Item& item : items) {
    if (item.isLong) continue;
    if (item.type == 0 && (item.tag == 8 || item.tag == 9)) {
      auto& bits = item.tag == 8 ? inputBits : outputBits;
      bits[globals.id] += globals.size * globals.count;
      // The ID byte and the data must fit a 16-bit length.
      if (bits[globals.id] > 8ULL * 65534) return std::nullopt;
    } else if (item.type == 1) {
      if (item.tag == 7) globals.size = item.value;
      if (item.tag == 9) globals.count = item.value;
      if (item.tag == 8) {
        if (item.value < 1 || item.value > 255) return std::nullopt;
        globals.id = item.value;
        ids = true;
      }
      if (item.tag == 10) {
        if (saved.size() >= 16) return std::nullopt;
        saved.push_back(globals);
      }
      if (item.tag == 11) {
        if (saved.empty()) return std::nullopt;
        globals = saved.back();
        saved.pop_back();
      }
    }
  }
  const auto longest = [](const std::map<std::uint64_t, std::uint64_t>& bits) {
    std::uint64_t most = 0;
    for (const auto& [id, count] : bits) most = std::max(most, count);
    return bits.empty() ? std::uint16_t{0} : static_cast<std::uint16_t>(1 + (most + 7) / 8);
  };
  return ReportLengths{longest(inputBits), longest(outputBits), ids};
}

std::optional<ReportLengths> Parse(const Bytes& bytes) {
  return ParseReportDescriptor(bytes);
}

Bytes Appended(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> item) {
  Bytes grown(bytes.begin(), bytes.end());
  grown.insert(grown.end(), item);
  return grown;
}

bool NoShorter(const ReportLengths& longer, const ReportLengths& shorter) {
  return longer.inputReportByteLength >= shorter.inputReportByteLength &&
         longer.outputReportByteLength >= shorter.outputReportByteLength;
}

void CheckGrowth(std::span<const std::uint8_t> bytes, const ReportLengths& lengths) {
  // Items that describe no report field leave every length as it was.
  for (const auto& neutral :
       {Appended(bytes, {0xA1, 0x01}), Appended(bytes, {0xC0}), Appended(bytes, {0x09, 0x30}),
        Appended(bytes, {0xFE, 0x01, 0x7F, 0}), Appended(bytes, {0xB1, 0x02})}) {
    const auto parsed = Parse(neutral);
    if (!parsed || *parsed != lengths) Fail("a neutral item changed the lengths");
  }
  // A report ID alone adds no bits.
  const auto withId = Parse(Appended(bytes, {0x85, 0x07}));
  if (!withId || !withId->usesReportIds || !NoShorter(*withId, lengths) ||
      !NoShorter(lengths, *withId)) {
    Fail("a report ID item changed the lengths or was not seen");
  }
  // More input or output fields never make a report shorter; they may only
  // fail by making it too long.
  for (const auto& grown : {Appended(bytes, {0x81, 0x02}), Appended(bytes, {0x91, 0x02})}) {
    const auto parsed = Parse(grown);
    if (parsed &&
        (!NoShorter(*parsed, lengths) || parsed->usesReportIds != lengths.usesReportIds)) {
      Fail("a report field made a report shorter");
    }
  }
  // An item cut short makes the whole descriptor malformed.
  if (Parse(Appended(bytes, {0x75})) || Parse(Appended(bytes, {0x96, 0x01})) ||
      Parse(Appended(bytes, {0xFE, 0x05, 0x00, 0x01}))) {
    Fail("an item running past the end was accepted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size heap copy, so that any read past the end is caught.
  const Bytes bytes(data, data + size);
  const auto parsed = Parse(bytes);
  const auto items = Items(bytes);
  const auto modelled = items ? Model(*items) : std::nullopt;
  if (parsed.has_value() != modelled.has_value()) Fail("accepted and rejected differently");
  if (!parsed) return 0;
  if (*parsed != *modelled) Fail("lengths differ from the item model");

  // Every prefix ending on an item boundary is itself well formed and
  // describes no longer reports. Long descriptors are sampled at evenly spread
  // boundaries, so that one input never costs quadratic time.
  constexpr std::size_t kMaxPrefixes = 64;
  const std::size_t step = std::max<std::size_t>(1, items->size() / kMaxPrefixes);
  for (std::size_t i = 0; i < items->size(); i += step) {
    const auto end = static_cast<std::ptrdiff_t>((*items)[i].end);
    const auto prefix = Parse(Bytes(bytes.begin(), bytes.begin() + end));
    if (!prefix) Fail("a complete prefix of a good descriptor was rejected");
    if (!NoShorter(*parsed, *prefix)) Fail("a prefix describes a longer report");
    if (prefix->usesReportIds && !parsed->usesReportIds) Fail("report IDs seen only in a prefix");
  }

  CheckGrowth(bytes, *parsed);
  return 0;
}
