#include "alarm/linux/command_notes.h"

#include <string.h>

#include <algorithm>
#include <system_error>

namespace volmira {

namespace {

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0U) == 0x80U;
}

// The length of the UTF-8 character at the start of `text`, 0 when the bytes
// there are not one (overlong forms and surrogates included).
std::size_t CharacterLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80U) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80U;
  unsigned char high = 0xBFU;
  if (lead >= 0xC2U && lead <= 0xDFU) {
    length = 2;
  } else if (lead >= 0xE0U && lead <= 0xEFU) {
    length = 3;
    if (lead == 0xE0U) low = 0xA0U;
    if (lead == 0xEDU) high = 0x9FU;
  } else if (lead >= 0xF0U && lead <= 0xF4U) {
    length = 4;
    if (lead == 0xF0U) low = 0x90U;
    if (lead == 0xF4U) high = 0x8FU;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
  }
  return length;
}

std::string CommandPrefix(std::string_view alarm) {
  std::string note = "alarm ";
  note += alarm;
  note += " command";
  return note;
}

std::string SignalName(int signal) {
  const char* abbreviation = ::sigabbrev_np(signal);
  if (abbreviation == nullptr) return "signal " + std::to_string(signal);
  return std::string("SIG") + abbreviation;
}

}  // namespace

std::string FirstErrorLine(std::string_view errorBytes) {
  std::string_view line = errorBytes.substr(0, errorBytes.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  // Each character or stray byte takes as many bytes in the note as it did
  // in the line, so the limit is counted on either.
  std::string clean;
  clean.reserve(std::min(line.size(), kErrorLineLimit));
  while (!line.empty()) {
    const std::size_t length = std::max<std::size_t>(CharacterLength(line), 1);
    if (clean.size() + length > kErrorLineLimit) break;
    const auto lead = static_cast<unsigned char>(line.front());
    const bool notUtf8 = length == 1 && lead >= 0x80U;
    if (lead == '\t') {
      clean += ' ';
    } else if (lead == ';') {
      // "; " joins a row's notes: a command must not write one that reads
      // as ours, such as an alarm's raise.
      clean += ',';
    } else if (notUtf8 || lead < 0x20U || lead == 0x7FU) {
      clean += '?';
    } else {
      clean += line.substr(0, length);
    }
    line.remove_prefix(length);
  }
  return clean;
}

std::string CommandStartNote(std::string_view alarm, const CommandStart& start) {
  switch (start.outcome) {
    case CommandStart::Outcome::kStarted:
      return {};
    case CommandStart::Outcome::kStillRunning:
      return CommandPrefix(alarm) + ": still running";
    case CommandStart::Outcome::kCannotStart:
      return CommandPrefix(alarm) +
             ": cannot start: " + std::generic_category().message(start.error);
  }
  return {};
}

std::string CommandEventNote(std::string_view alarm, const CommandEvent& event) {
  std::string note = CommandPrefix(alarm);
  switch (event.kind) {
    case CommandEvent::Kind::kTerminated:
      note += ": SIGTERM after " + std::to_string(event.runningFor.count()) + " s";
      return note;
    case CommandEvent::Kind::kKilled:
      note += ": SIGKILL after " + std::to_string(event.runningFor.count()) + " s";
      return note;
    case CommandEvent::Kind::kEnded:
      break;
  }
  note += " ended: ";
  if (event.exitStatus >= 0) {
    note += "exit " + std::to_string(event.exitStatus);
  } else if (event.signal > 0) {
    note += "killed by " + SignalName(event.signal);
  } else {
    note += "status unknown";
  }
  if (!event.errorLine.empty()) {
    note += ": ";
    note += event.errorLine;
  }
  return note;
}

}  // namespace volmira
