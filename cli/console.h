#pragma once

// Standard error while recording, written from the record loop and from the
// publisher's thread: each message a whole line, never cut into by the other,
// and the progress line on a terminal kept below them.

#include <cstddef>
#include <mutex>
#include <ostream>
#include <string>

namespace volmira::cli {

class Console {
 public:
  explicit Console(std::ostream& err) : err_(err) {}

  // Replaces the progress line.
  void Status(std::string line);
  // "volmira-cli: <text>" on a line of its own, below the progress line.
  void Say(const std::string& text);
  // Ends the progress line, if one is shown, so that the shell's prompt
  // starts on a line of its own.
  void EndStatus();

 private:
  void EndStatusLocked();

  std::mutex mutex_;
  std::ostream& err_;
  std::size_t shownLength_ = 0;
};

}  // namespace volmira::cli
