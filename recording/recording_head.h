#pragma once

// The setup a recording was made with, as its head carries it: a line
// "# setup: PATH sha256 HEX", the setup's text with "# " before each line,
// and "# columns follow" (recording/recorder.cpp writes them).

#include <optional>
#include <string>
#include <string_view>

namespace volmira {

struct RecordedSetup {
  std::string path;    // as the recorder named the file
  std::string sha256;  // of the file's bytes, as written (lowercase hex)
  std::string text;    // each line with its LF, the "# " taken off
};

// The comment lines of a head, line ends included (CR LF taken as LF);
// nothing when they hold no "# setup:" line. The text runs to the last
// "# columns follow", or to the end of the comments when a spreadsheet
// dropped it. A line "#" is an empty line whose trailing space an editor
// took off.
std::optional<RecordedSetup> SetupOfHead(std::string_view comments);

}  // namespace volmira
