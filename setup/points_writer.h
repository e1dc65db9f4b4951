#pragma once

// Calibration's end: an input's `points` written into a setup file that a
// person may have written by hand, every other line of it kept as it was,
// comments included.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace volmira::setup {

// The mean of `count` raw codes whose sum is `sum`: kept as the two integers
// so that the volts written for it come out of exact arithmetic, as a single
// code's do.
struct MeanCode {
  std::uint32_t sum = 0;
  std::uint32_t count = 1;  // 1 to kMaxMeanCount
};

inline constexpr std::uint32_t kMaxMeanCount = 1000;

struct CalibrationPoint {
  MeanCode code;
  double value = 0;  // finite
};

// 5 × mean / 255 volts as a recording writes a code's volts: rounded half-up
// to 15 significant digits, trailing zeros removed, "." as the point. For a
// whole code it is the recording's very text, so the point falls on the code
// exactly when the setup is loaded.
std::string MeanVoltsText(MeanCode code);

// "points = [[V, X], [V, X]]", sorted by volts, without a line end.
std::string PointsLine(std::span<const CalibrationPoint> points);

struct WrittenText {
  std::optional<std::string> text;  // none when `errors` says why
  std::vector<std::string> errors;
};

// `text` with `points` as the scale of input `input` (1 or 2): its scale keys
// (gain, offset, points, expression, each over all its lines) give way to one
// `points` line where the first of them stood; without any, the line goes
// after the table's last key, or under [inN]; without [inN], the table is
// added at the end. An input written as an inline table or with dotted keys
// is refused. CR LF stays CR LF. The result must load as a setup, named
// `displayName` in its errors.
WrittenText WritePoints(std::string_view text, int input, std::span<const CalibrationPoint> points,
                        std::string_view displayName);

// Writes `points` into the file at `path` (made when missing): through a
// temporary file in the same folder, synced and renamed over the old one,
// whose mode it keeps; a new file is 0644 under the umask. Nothing is written
// when there are errors, which name the file.
std::vector<std::string> SavePoints(const std::filesystem::path& path, int input,
                                    std::span<const CalibrationPoint> points);

}  // namespace volmira::setup
