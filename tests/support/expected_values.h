#pragma once

// What a run must produce, worked out independently of the code under test:
// the texts of the output fields read by pattern and the standard library's
// number parsing, the volts by long division on digit strings. Judges that
// reused the product's own conversions would agree with any fault in them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "exchange/report.h"

namespace volmira::test {

// The integer an output field's text stands for; empty when it stands for none.
std::optional<std::int64_t> ExpectedFieldValue(std::string_view text);

// Byte 1 of the output report for these fields; empty when any of them is bad.
std::optional<std::uint8_t> ExpectedOutputByte(const OutputStates& texts);

// 5 * raw / 255, rounded half-up to 15 significant digits, without trailing
// zeros.
std::string ExactVoltsText(int raw, std::string_view separator);

}  // namespace volmira::test
