#pragma once

// What one run of the exchange did, for whoever shows, records or plots it.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace volmira {

enum class RunStatus {
  kOk,         // the input report was read
  kNoBoard,    // no board to check out
  kNoAnswer,   // the board sent no input report within the bound
  kStuck,      // a transfer did not return within the bound
  kGone,       // the board was unplugged during the run
  kFailed,     // the board could not be opened, or the read failed otherwise
  kBadOutput,  // an output field is not an integer; `note` holds the message
};

struct RunResult {
  RunStatus status = RunStatus::kNoBoard;
  // Byte 1 of the last output report the board took, if it took any.
  std::optional<std::uint8_t> outputs;
  // Bytes 1 and 2 of the input report: inputs 1 and 2, raw.
  std::optional<std::array<std::uint8_t, 2>> inputs;
  std::chrono::system_clock::time_point startedAt;
  std::chrono::steady_clock::time_point startedSteady;
  // The conversion error's message, or the system's words for a failure.
  std::string note;
};

}  // namespace volmira
