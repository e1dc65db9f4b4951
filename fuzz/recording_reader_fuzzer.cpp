// The recording reader on any text: a file from anywhere (a spreadsheet, a
// cut copy, something else altogether) is read or refused with a line and a
// reason, and the rows read always agree with their status. The alarm marks
// read from its notes are whole: a name the setup could give, and its words
// in the note.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "alarm/alarm_note.h"
#include "recording/csv_reader.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "%s for the text (%zu bytes): '%.*s'\n", what, text.size(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::int64_t Lines(std::string_view text) {
  std::int64_t lines = 1;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): libFuzzer's bytes
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint64_t lastDone = 0;
  bool backwards = false;
  const auto progress = [&](std::uint64_t done, std::uint64_t total) {
    backwards = backwards || done < lastDone || done > total;
    lastDone = done;
    return true;
  };
  try {
    std::size_t rowsWithNotes = 0;
    const auto notes = [&](std::size_t row, std::string_view note) {
      if (row < rowsWithNotes || note.empty()) Fail("notes out of order, or an empty one", text);
      rowsWithNotes = row + 1;
      for (const volmira::alarm::AlarmMark& mark : volmira::alarm::AlarmMarksOfNote(note)) {
        if (mark.name.empty() || mark.name.size() > volmira::alarm::kNameLimit ||
            note.find(volmira::alarm::StateNoteStart(mark.name, mark.raised)) ==
                std::string_view::npos) {
          Fail("an alarm mark the note does not hold", text);
        }
      }
    };
    const volmira::RecordingRead read = volmira::ParseRecording(text, progress, notes);
    if (rowsWithNotes > read.rows.size()) Fail("a note of a row not read", text);
    if (read.rows.size() > text.size()) Fail("more rows than bytes", text);
    for (const volmira::RecordedRow& row : read.rows) {
      const bool ok = row.status == volmira::RecordedStatus::kOk;
      if (ok != row.inputs.has_value())
        Fail("inputs on a row that is not ok, or none on one", text);
    }
    if (read.cut == volmira::RecordingCut::kBeforeHeader && !read.rows.empty()) {
      Fail("rows from a file cut before its header", text);
    }
  } catch (const volmira::RecordingReadError& error) {
    const std::int64_t line = error.Error().line;
    if (line < 1 || line > Lines(text)) Fail("the error names a line the text does not have", text);
    if (error.Error().Message().empty()) Fail("an error without words", text);
    if (error.Error().text.size() > volmira::kMaxQuotedText + 8) {
      Fail("the error quotes more than it should", text);
    }
  }
  if (backwards) Fail("the progress went backwards or past the total", text);
  return 0;
}
