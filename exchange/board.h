#pragma once

// Fixed facts about the data-acquisition board and how a run talks to it.

#include <chrono>
#include <cstdint>

namespace volmira {

inline constexpr std::uint16_t kBoardVendorId = 0x0925;
inline constexpr std::uint16_t kBoardProductId = 0x1234;

// The board gets the all-zero report first and the output byte twice after it.
inline constexpr int kOutputWritesPerRun = 3;

// A board that stops answering must not freeze the window: a read that gets no
// report within this bound fails like any other failed read.
inline constexpr std::chrono::milliseconds kReadTimeout{200};

}  // namespace volmira
