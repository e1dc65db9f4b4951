/*
 * Turns the window program's arguments into a WindowCommandLine, and words its help. Parsing makes
 * two passes: the first looks just for help and version, the second goes left to right, takes the
 * program's own options, steps over those meant for Qt and stops at the first error. Nothing is
 * printed or thrown here; the caller learns the result from the returned outcome and error.
 */
#include "app/window_command_line.h"

#include <algorithm>
#include <array>

#include "exchange/board_selector.h"

namespace volmira {

namespace {

struct QtOption {
  std::string_view name;
  // True when a value follows as the next argument unless it is joined on with "=".
  bool takesValue;
};

// The options QApplication takes out of the command line for itself, as its
// documentation lists them (the X11 ones included).
constexpr std::array<QtOption, 16> kQtOptions{{
    {"-platform", true},
    {"-platformpluginpath", true},
    {"-platformtheme", true},
    {"-plugin", true},
    {"-qwindowgeometry", true},
    {"-qwindowicon", true},
    {"-qwindowtitle", true},
    {"-reverse", false},
    {"-session", true},
    {"-style", true},
    {"-stylesheet", true},
    {"-widgetcount", false},
    {"-display", true},
    {"-geometry", true},
    {"-name", true},
    {"-title", true},
}};

// Compares the part before any "=", so "-style=fusion" is found as "-style"; without "=", find
// gives npos and substr keeps the whole argument. The result points into the constant table, or is
// null for an option not listed there.
const QtOption* QtOptionNamed(std::string_view argument) {
  const std::string_view name = argument.substr(0, argument.find('='));
  const auto* found = std::find_if(kQtOptions.begin(), kQtOptions.end(),
                                   [name](const QtOption& option) { return option.name == name; });
  return found == kQtOptions.end() ? nullptr : found;
}

}  // namespace

WindowCommandLine ParseWindowCommandLine(std::span<const std::string_view> arguments) {
  WindowCommandLine line;
  // Changes the shared line and also returns a copy, so the loop can return it directly, while the
  // value lambda drops the copy and its caller returns line.
  const auto refuse = [&line](std::string error) {
    line.outcome = WindowCommandLine::Outcome::kUsageError;
    line.error = std::move(error);
    return line;
  };
  // --NAME VALUE or --NAME=VALUE, once.
  const auto value = [&arguments, &refuse](std::size_t& i, std::string_view name,
                                           std::optional<std::string>& into) -> bool {
    const std::string_view argument = arguments[i];
    if (into) {
      refuse(std::string(name) + " is given twice");
      return false;
    }
    if (argument == name) {
      if (i + 1 == arguments.size()) {
        refuse(std::string(name) + " needs a value");
        return false;
      }
      into = std::string(arguments[++i]);
    } else {
      // For "--board=1", the name's 7 characters and the "=" are skipped, leaving "1".
      into = std::string(argument.substr(name.size() + 1));
    }
    return true;
  };
  std::optional<std::string> board;
  // Help and version win wherever they stand, as volmira-cli's do.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    // Tested before any error can be found: "--bogus --help" gives help, and so does "--board
    // --help".
    if (arguments[i] == "-h" || arguments[i] == "--help") {
      line.outcome = WindowCommandLine::Outcome::kHelp;
      return line;
    }
    if (arguments[i] == "-v" || arguments[i] == "--version") {
      line.outcome = WindowCommandLine::Outcome::kVersion;
      return line;
    }
  }
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--board" || argument.starts_with("--board=")) {
      if (!value(i, "--board", board)) return line;
      line.board = *board;
    } else if (argument == "--setup" || argument.starts_with("--setup=")) {
      if (!value(i, "--setup", line.setup)) return line;
      // Catches both "--setup=" and a separate empty argument.
      if (line.setup->empty()) return refuse("--setup needs a file");
    } else if (const QtOption* qt = QtOptionNamed(argument)) {
      // Qt reads the value itself: "-style fusion" or "-style=fusion".
      if (qt->takesValue && argument.find('=') == std::string_view::npos) {
        if (i + 1 == arguments.size()) return refuse(std::string(argument) + " needs a value");
        // Steps over the value, or "fusion" in "-style fusion" would be refused as an unexpected
        // argument.
        ++i;
      }
    } else if (argument.starts_with('-')) {
      return refuse("unknown option '" + std::string(argument) + "'");
    } else {
      return refuse("unexpected argument '" + std::string(argument) + "'");
    }
  }
  return line;
}

// The exit statuses told here have to agree with the constants in startup_failure.h.
std::string WindowUsageText() {
  return "Usage: volmira [--board ID] [--setup FILE]\n"
         "The front panel of the USB data-acquisition board (0925:1234): its four\n"
         "outputs, its two inputs in volts every second, a recording and a chart.\n"
         "\n"
         "Options:\n"
         "  --board ID        the board to use (default any)\n"
         "  --setup FILE      the setup file: the inputs' names and values in their\n"
         "                    units, the outputs' names (default\n"
         "                    $XDG_CONFIG_HOME/volmira/setup.toml,\n"
         "                    ~/.config/volmira/setup.toml, where it exists)\n"
         "  -h, --help        show this text, and do nothing else\n"
         "  -v, --version     show the version, and do nothing else\n"
         "Qt's own options (-platform, -style, ...) are taken as Qt takes them.\n"
         "\n"
         "ID, the board --board names:\n" +
         std::string(kBoardSelectorHelp) +
         "\n"
         "Exit status: 0 once the window is closed, 1 when it cannot start, 2 for a\n"
         "bad command line, or a --board or setup that cannot be used.\n";
}

}  // namespace volmira
