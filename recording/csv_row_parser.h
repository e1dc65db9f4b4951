#pragma once

// Makes a row of a recording out of a record's fields: the time, the elapsed
// time, the status word, the outputs and both inputs, each checked against
// what recording/csv_format.h writes, and the inputs against the status. The
// note is not read.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "recording/csv_format.h"
#include "recording/csv_record_splitter.h"

namespace volmira {

struct RecordedRow {
  std::chrono::system_clock::time_point time;
  std::chrono::milliseconds elapsed{};
  RecordedStatus status = RecordedStatus::kOk;
  std::optional<std::uint8_t> outputs;
  std::optional<std::array<std::uint8_t, 2>> inputs;  // with "ok" only, always both
  // In a file with in1_value and in2_value only: none where a field is empty.
  std::optional<std::array<std::optional<double>, 2>> values{};

  friend bool operator==(const RecordedRow&, const RecordedRow&) = default;
};

// One parser reads all the rows of a file: it keeps the volts texts of the
// 256 raw values and the day of the last row, which a week of rows shares.
class CsvRowParser {
 public:
  // For a file whose header has `columns`: 9, or 11 with the values.
  explicit CsvRowParser(std::size_t columns = kCsvColumnCount);

  // Throws RecordingReadError, with the record's line, for a record that has
  // not the header's number of fields or a field that does not hold what its column takes. A
  // field may be quoted. A volts text may have fewer digits than written, as
  // long as it still names its raw value.
  RecordedRow Parse(const CsvRecord& record);

 private:
  std::chrono::system_clock::time_point ParseTime(std::string_view text, std::int64_t line);
  std::optional<std::uint8_t> ParseInput(std::string_view raw, std::string_view volts,
                                         std::size_t rawColumn, std::int64_t line) const;

  std::size_t columns_;
  std::array<std::string, 256> volts_;
  std::string_view lastDate_;
  std::chrono::sys_days lastDay_{};
};

}  // namespace volmira
