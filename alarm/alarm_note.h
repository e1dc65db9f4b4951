#pragma once

// How a row's note tells of an alarm being raised or cleared, written by the
// judge and read back by whoever shows a recording: "alarm Fan raised: in1
// 30.4 °C above 30; out1 1", joined to the row's other notes with "; ".

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace volmira::alarm {

inline constexpr std::string_view kNoteStart = "alarm ";
inline constexpr std::string_view kRaisedWord = " raised";
inline constexpr std::string_view kClearedWord = " cleared";
// After the word, before what the alarm saw.
inline constexpr std::string_view kStateEnd = ": ";
inline constexpr std::string_view kNoteSeparator = "; ";
inline constexpr std::size_t kNameLimit = 40;

// "alarm NAME raised: " or "alarm NAME cleared: ".
std::string StateNoteStart(std::string_view name, bool raised);

struct AlarmMark {
  std::string name;
  bool raised = false;  // false: cleared

  friend bool operator==(const AlarmMark&, const AlarmMark&) = default;
};

// The raises and clears a note tells of, in its order. A note comes from a
// file anyone may have edited: text that is not one of these yields
// nothing.
std::vector<AlarmMark> AlarmMarksOfNote(std::string_view note);

}  // namespace volmira::alarm
