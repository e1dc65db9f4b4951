/*
 * Writes under one mutex, using the last progress line's length to blank its leftovers or end it
 * before a message.
 */
#include "cli/console.h"

namespace volmira::cli {

void Console::Status(std::string line) {
  const std::lock_guard lock(mutex_);
  // Taken before padding: 12 characters after 20 get 8 spaces, yet 12 is stored.
  const std::size_t length = line.size();
  // Spaces over what a longer line before left behind.
  if (length < shownLength_) line.append(shownLength_ - length, ' ');
  shownLength_ = length;
  err_ << '\r' << line << std::flush;
}

void Console::Say(const std::string& text) {
  const std::lock_guard lock(mutex_);
  EndStatusLocked();
  err_ << "volmira-cli: " << text << '\n' << std::flush;
}

void Console::EndStatus() {
  const std::lock_guard lock(mutex_);
  EndStatusLocked();
}

// The caller holds mutex_, which is not recursive, so this must not lock it.
void Console::EndStatusLocked() {
  if (shownLength_ > 0) err_ << '\n' << std::flush;
  shownLength_ = 0;
}

}  // namespace volmira::cli
