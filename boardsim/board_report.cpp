/*
 * Builds and decodes the board's reports and turns them into text lines. DescribeOutput lists the
 * outputs through DecodeOutputs, and both describing functions print their bytes through Hex.
 * Nothing is kept between calls. AsBoardSees returns a view into the caller's buffer, so that
 * buffer must outlive the result.
 */
#include "boardsim/board_report.h"

#include <cstdio>

#include "exchange/report.h"

namespace volmira::boardsim {

namespace {

std::string Hex(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return "(no bytes)";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    std::array<char, 4> digits{};
    std::snprintf(digits.data(), digits.size(), "%02x", static_cast<unsigned>(byte));
    if (!text.empty()) text += ' ';
    text += digits.data();
  }
  return text;
}

}  // namespace

InputReport MakeInputReport(std::uint8_t input1, std::uint8_t input2) {
  InputReport report{};
  report[0] = input1;
  report[1] = input2;
  return report;
}

// Removes one zero at most: 00 0e 00 becomes 0e 00, while a write starting with 0e stays whole.
std::span<const std::uint8_t> AsBoardSees(std::span<const std::uint8_t> written) {
  if (!written.empty() && written.front() == 0) return written.subspan(1);
  return written;
}

std::array<bool, 4> DecodeOutputs(std::span<const std::uint8_t> payload) {
  // front() is undefined on an empty span, hence the test before it.
  const OutputBits bits = payload.empty() ? OutputBits() : OutputBits::OfByte(payload.front());
  std::array<bool, 4> outputs{};
  for (std::size_t output = 0; output < outputs.size(); ++output) outputs[output] = bits.On(output);
  return outputs;
}

std::string DescribeOutput(int number, std::span<const std::uint8_t> payload) {
  std::string line = "output " + std::to_string(number) + ": " + Hex(payload) + "  outputs 1-4:";
  for (const bool on : DecodeOutputs(payload)) line += on ? " on" : " off";
  // A wrong size only adds a note; the outputs above are still decoded from the first byte.
  if (payload.size() != kReportSize) {
    line += "  (the board expects " + std::to_string(kReportSize) + " bytes, got " +
            std::to_string(payload.size()) + ")";
  }
  return line;
}

std::string DescribeInput(int number, const InputReport& report) {
  return "input " + std::to_string(number) + ": " + Hex(report) +
         "  inputs 1-2: " + std::to_string(report[0]) + " " + std::to_string(report[1]);
}

}  // namespace volmira::boardsim
