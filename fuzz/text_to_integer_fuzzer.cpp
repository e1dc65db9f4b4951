// TextToInteger against a second, independent reading of the text rules, and
// the output byte built from four such texts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/report.h"

namespace {

using volmira::ConversionError;

[[noreturn]] void Fail(const char* what, std::string_view text) {
  // Printing with %.*s stops at the first NUL in the text, so the byte count is what shows that
  // more followed.
  std::fprintf(stderr, "%s for the text (%zu bytes): '%.*s'\n", what, text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

// The rules written out once more, digit strings kept whole so that range
// checks compare lengths and characters instead of running arithmetic.
std::optional<std::int32_t> Reference(std::string_view text) {
  // Only leading spaces are skipped. A tab or a trailing space stays in the rest and fails the
  // digit checks below, so " 5" reads as 5 and "5 " is refused.
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string_view rest = text.substr(i);

  std::string_view hexDigits;
  bool hex = false;
  // The prefix must come first, before any sign: "-$1" goes to the decimal branch and fails there
  // on the '$'.
  if (rest.size() >= 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    hex = true;
    hexDigits = rest.substr(2);
  } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
    hex = true;
    hexDigits = rest.substr(1);
  }

  if (hex) {
    if (hexDigits.empty()) return std::nullopt;
    for (const char c : hexDigits) {
      const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
      if (!ok) return std::nullopt;
    }
    // Leading zeros do not count towards the length limit, so "$000000001" is 1, and digits that
    // are all zeros give 0.
    const std::size_t firstSignificant = hexDigits.find_first_not_of('0');
    if (firstSignificant == std::string_view::npos) return 0;
    const std::string_view significant = hexDigits.substr(firstSignificant);
    // Eight hex digits are exactly 32 bits, so the conversion below cannot overflow. The bits are
    // then taken as two's complement: "$FFFFFFFF" gives -1 and "$80000000" gives -2147483648.
    if (significant.size() > 8) return std::nullopt;
    const auto bits =
        static_cast<std::uint32_t>(std::strtoul(std::string(significant).c_str(), nullptr, 16));
    return static_cast<std::int32_t>(bits);
  }

  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) return std::nullopt;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::size_t firstSignificant = rest.find_first_not_of('0');
  if (firstSignificant == std::string_view::npos) return 0;
  const std::string_view digits = rest.substr(firstSignificant);
  // The negative side reaches one further, so "-2147483648" is accepted while "2147483648" is not.
  const std::string_view limit = negative ? "2147483648" : "2147483647";
  // Same length: the lexicographic order of digit strings is their numeric order.
  if (digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit)) {
    return std::nullopt;
  }
  // At most ten digits are left here, so stoll cannot throw, and negating in long long keeps
  // 2147483648 representable until the narrowing.
  const long long magnitude = std::stoll(std::string(digits));
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

bool MessageQuotes(const ConversionError& error, std::string_view text) {
  const std::string_view message = error.what();
  // what() is a C string: a NUL in the text ends the message there.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    // Equality also requires the quote to open the message: for "a", NUL, "b" the visible message
    // must be exactly "'a".
    return message == "'" + std::string(text.substr(0, nul));
  }
  return message.find("'" + std::string(text) + "'") != std::string_view::npos;
}

// Both outcomes are checked against Reference. Fail aborts instead of throwing, so a failure
// inside the try never reaches the handler.
void CheckSingleText(std::string_view text) {
  const auto expected = Reference(text);
  try {
    const std::int32_t value = volmira::TextToInteger(text);
    if (!expected) Fail("accepted a text the rules reject", text);
    if (value != *expected) Fail("value differs from the rules", text);
  } catch (const ConversionError& error) {
    if (expected) Fail("rejected a text the rules accept", text);
    if (!MessageQuotes(error, text)) Fail("error message does not quote the whole text", text);
  }
}

// The input split at its first three newlines gives the four field texts.
volmira::OutputStates SplitIntoFields(std::string_view text) {
  // Fields the input does not reach stay "0": "1\n2" gives "1", "2", "0", "0". The last field
  // takes all that remains, further newlines included, and Reference refuses those.
  volmira::OutputStates fields{"0", "0", "0", "0"};
  for (std::size_t field = 0; field < fields.size(); ++field) {
    const std::size_t end = field + 1 < fields.size() ? text.find('\n') : std::string_view::npos;
    fields[field] = std::string(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return fields;
}

void CheckOutputByte(std::string_view text) {
  const volmira::OutputStates fields = SplitIntoFields(text);
  // Field i is weighted by 2 to the power i: "1", "0", "1", "1" add up to 1 + 4 + 8 = 13. The loop
  // stops at the first bad field, since that is the one the error must quote.
  std::uint32_t sum = 0;
  std::optional<std::size_t> firstBad;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const auto value = Reference(fields[i]);
    if (!value) {
      firstBad = i;
      break;
    }
    // Unsigned arithmetic wraps like the low 8 bits of the exact sum.
    sum += static_cast<std::uint32_t>(*value) << i;
  }

  // The marker fill shows which bytes FillOutputReport wrote: the first four on success, only the
  // report ID on an error.
  constexpr std::uint8_t kUntouched = 0xA5;
  volmira::ReportBuffer buffer;
  buffer.fill(kUntouched);
  try {
    volmira::FillOutputReport(buffer, fields);
    if (firstBad) Fail("output byte built from a bad field", text);
    const volmira::ReportBuffer expected = {0,          static_cast<std::uint8_t>(sum & 0xFF),
                                            0,          0,
                                            kUntouched, kUntouched,
                                            kUntouched, kUntouched,
                                            kUntouched};
    if (buffer != expected) Fail("output report layout is wrong", text);
  } catch (const ConversionError& error) {
    if (!firstBad) Fail("output byte refused for good fields", text);
    // Reading firstBad is valid here because the check above aborts when it is empty.
    if (!MessageQuotes(error, fields[*firstBad])) Fail("error names another field", text);
    if (buffer[0] != 0) Fail("report ID not written before the error", text);
    for (std::size_t i = 1; i < buffer.size(); ++i) {
      if (buffer[i] != kUntouched) Fail("bytes written despite the error", text);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckSingleText(text);
  CheckOutputByte(text);
  return 0;
}
