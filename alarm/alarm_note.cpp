#include "alarm/alarm_note.h"

#include <algorithm>

namespace volmira::alarm {

namespace {

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '-' || c == '_';
}

bool IsName(std::string_view name) {
  return !name.empty() && name.size() <= kNameLimit && std::ranges::all_of(name, IsNameCharacter);
}

}  // namespace

std::string StateNoteStart(std::string_view name, bool raised) {
  std::string start(kNoteStart);
  start += name;
  start += raised ? kRaisedWord : kClearedWord;
  start += kStateEnd;
  return start;
}

std::vector<AlarmMark> AlarmMarksOfNote(std::string_view note) {
  std::vector<AlarmMark> marks;
  // Each part of the note starts the note or follows a separator. A name
  // holds no colon, so the text up to the part's first one is the name and
  // the word; a name may itself end in "raised".
  std::size_t at = 0;
  while (at < note.size()) {
    const std::size_t separator = note.find(kNoteSeparator, at);
    const std::string_view part = note.substr(
        at, separator == std::string_view::npos ? std::string_view::npos : separator - at);
    at = separator == std::string_view::npos ? note.size() : separator + kNoteSeparator.size();
    if (!part.starts_with(kNoteStart)) continue;
    const std::string_view rest = part.substr(kNoteStart.size());
    const std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos || !rest.substr(colon).starts_with(kStateEnd)) continue;
    std::string_view head = rest.substr(0, colon);
    bool raised = false;
    if (head.ends_with(kRaisedWord)) {
      raised = true;
      head.remove_suffix(kRaisedWord.size());
    } else if (head.ends_with(kClearedWord)) {
      head.remove_suffix(kClearedWord.size());
    } else {
      continue;
    }
    if (IsName(head)) marks.push_back({std::string(head), raised});
  }
  return marks;
}

}  // namespace volmira::alarm
