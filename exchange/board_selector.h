#pragma once

// What --board names, in volmira-cli and in the window alike: the first free
// board, one attached board by its node or by the kernel's name for its plug,
// the board in one USB socket (usb:1-1.4), or a board the program plays itself
// (sim:...), which exists only when named.

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "exchange/hid_backend.h"
#include "exchange/sim/played_board.h"

namespace volmira {

// A selector that is wrong, or names a file that cannot be used.
class BoardSelectorError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct BoardSelector {
  enum class Kind { kAny, kDevice, kUsbPort, kSimulated };
  Kind kind = Kind::kAny;
  std::string text;                    // as given: the recording's head names the board by it
  sim::PlayedBoardSettings simulated;  // kSimulated only

  friend bool operator==(const BoardSelector&, const BoardSelector&) = default;
};

// "any", "/dev/hidraw3", "0003:0925:1234.000B", "usb:1-1.4", "sim:",
// "sim:in1=128,in2=ramp:5",
// "sim:play=runs.txt,log=sent.txt". Opens no file. Throws BoardSelectorError
// saying what is wrong.
BoardSelector ParseBoardSelector(std::string_view text);

// The backend that shows the controller only what `selector` names. For a
// simulated board the play file is read and the log opened now, and
// `makeReal` is never called; a file that cannot be used throws
// BoardSelectorError. What `makeReal` throws passes through.
std::unique_ptr<HidBackend> MakeSelectedBackend(
    const BoardSelector& selector, const std::function<std::unique_ptr<HidBackend>()>& makeReal);

// The selectors, for the help text of each program that takes --board: lines
// of at most 79 characters, each indented by two spaces.
inline constexpr std::string_view kBoardSelectorHelp =
    "  any               the first free board (the default)\n"
    "  PATH, INSTANCE    the board at this node, or this plug, as volmira-cli list\n"
    "                    shows them: /dev/hidraw3, 0003:0925:1234.000B\n"
    "  usb:PORT          the board in this USB socket, as volmira-cli list shows it:\n"
    "                    usb:1-1.4; the same after a replug into that socket\n"
    "  sim:              a simulated board, the same as sim:in1=sine:60,in2=ramp:60\n"
    "  sim:in1=S,in2=S   a simulated board with these inputs, either may be left\n"
    "                    out; S is a code 0..255 (0 V..5 V), ramp[:SECONDS] or\n"
    "                    sine[:SECONDS]: sim:in1=128,in2=179\n"
    "  sim:play=FILE     a simulated board that plays FILE in a loop, one line per\n"
    "                    run: two codes (128,179 or 128 179), no-board or stuck;\n"
    "                    blank lines and lines starting with # are skipped\n"
    "  sim:...,log=FILE  also appends to FILE the output byte each run sent, in\n"
    "                    hex as the recording's outputs column (07)\n"
    "A simulated board is never chosen by any, nor listed.\n";

}  // namespace volmira
