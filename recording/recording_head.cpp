/*
 * Recovers the setup from a recording's comment lines: splits them into views, finds the first
 * setup line, divides it into path and hash, then rebuilds the text line by line up to the closing
 * line. The views point into the caller's `comments`; the returned strings are copies.
 */
#include "recording/recording_head.h"

#include <vector>

namespace volmira {

namespace {

constexpr std::string_view kSetupLine = "# setup: ";
constexpr std::string_view kHashMark = " sha256 ";
constexpr std::string_view kEnd = "# columns follow";

std::vector<std::string_view> LinesOf(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Without an LF this was the last line; npos + 1 would wrap to 0, remove nothing and loop
    // forever.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return lines;
}

}  // namespace

std::optional<RecordedSetup> SetupOfHead(std::string_view comments) {
  const std::vector<std::string_view> lines = LinesOf(comments);
  std::size_t first = 0;
  while (first < lines.size() && !lines[first].starts_with(kSetupLine)) ++first;
  if (first == lines.size()) return std::nullopt;

  RecordedSetup setup;
  // A path may hold spaces, the hash never does: the last mark splits them.
  const std::string_view named = lines[first].substr(kSetupLine.size());
  const std::size_t mark = named.rfind(kHashMark);
  if (mark == std::string_view::npos) {
    setup.path = named;
  } else {
    setup.path = named.substr(0, mark);
    setup.sha256 = named.substr(mark + kHashMark.size());
  }
  // The setup's own text may hold the words: the last such line ends it.
  std::size_t end = lines.size();
  // Stops short of the setup line itself; with no match `end` stays past the last line.
  for (std::size_t i = lines.size(); i > first + 1; --i) {
    if (lines[i - 1] == kEnd) {
      end = i - 1;
      break;
    }
  }
  for (std::size_t i = first + 1; i < end; ++i) {
    std::string_view line = lines[i];
    // One prefix comes off, so a setup line "# x", recorded as "# # x", keeps its own mark.
    if (line.starts_with("# ")) {
      line.remove_prefix(2);
    } else if (line.starts_with('#')) {
      line.remove_prefix(1);
    }
    setup.text += line;
    setup.text += '\n';
  }
  return setup;
}

}  // namespace volmira
