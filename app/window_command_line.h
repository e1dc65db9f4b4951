#pragma once

// The window's command line: --board, --setup, --help and --version, read before the
// application object exists, so that help and version need no display. Qt's
// own options (-platform, -style, ...) are left to Qt.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace volmira {

struct WindowCommandLine {
  enum class Outcome { kRun, kHelp, kVersion, kUsageError };
  Outcome outcome = Outcome::kRun;
  // --board as given; "any" when there is none. Checked by ParseBoardSelector
  // once there is a screen to say what is wrong with it on.
  std::string board = "any";
  // --setup as given; none: the user's own where it exists.
  std::optional<std::string> setup;
  std::string error;  // for kUsageError: what is wrong, one line
};

// `arguments` as main() has them, the program first.
WindowCommandLine ParseWindowCommandLine(std::span<const std::string_view> arguments);

std::string WindowUsageText();

}  // namespace volmira
