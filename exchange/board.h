#pragma once

// Fixed facts about the data-acquisition board and how a run talks to it.

#include <chrono>
#include <cstdint>

namespace volmira {

inline constexpr std::uint16_t kBoardVendorId = 0x0925;
inline constexpr std::uint16_t kBoardProductId = 0x1234;

// The board gets the all-zero report first and the output byte twice after it.
inline constexpr int kOutputWritesPerRun = 3;

// How long one run may wait for the board, its three writes and its read
// together, counted from its start. A read that gets no report by then ends
// the run as unanswered; a write or read whose call has not returned by then
// leaves the board stuck until it does (the kernel gives an unplugged or
// unresponsive USB device several seconds).
inline constexpr std::chrono::milliseconds kTransferBound{200};
// The read's own timeout ends this long before the bound, so that a read that
// gives up on its own, on a machine too busy to run its thread at once, is
// still seen to have ended: only a call the system has not ended by the bound
// counts as stuck. Never more than a quarter of a shorter bound.
inline constexpr std::chrono::milliseconds kReadEndsBeforeBound{50};

}  // namespace volmira
