#pragma once

// The payloads of the state topics: one JSON object per recorded row, and the
// ON/OFF texts of the outputs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recording/csv_format.h"

namespace volmira::mqtt {

// {"time_utc":...,"elapsed_s":...,...,"note":...,"dropped":N}: the CSV's nine
// columns in its order with its texts verbatim (numbers as the file writes
// them, never converted again; outputs as the string "0E"; an empty field as
// null), then how many states were dropped since the last one sent. With
// `withValues` (a recorder with a setup), "in1_value" and "in2_value" follow
// "note", as the file's value columns write them, null where there is none.
std::string StateJson(const CsvRow& row, std::uint64_t dropped, bool withValues = false);

std::string_view OutputStatePayload(bool on);  // "ON" or "OFF"

// "ON" and "1" are on, "OFF" and "0" off, exactly; nothing else is a command.
std::optional<bool> ParseOutputCommand(std::string_view payload);

}  // namespace volmira::mqtt
