#pragma once

// Reads a recording file back: the comment lines, the header row and one row
// per run or event, as recording/csv_format.h writes them. A file is taken
// whole or not at all, but for its end: a recorder killed mid-row (kill -9, a
// power cut) leaves a cut last line, and the rows before it are worth having.
// What is wrong anywhere else is told with its line number. The records are
// split (recording/csv_record_splitter.h) and parsed (recording/csv_row_parser.h)
// in one pass over the text, so that a week of 1 s runs opens in well under a
// second.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "recording/csv_read_error.h"
#include "recording/csv_row_parser.h"
#include "recording/recording_head.h"

namespace volmira {

// Thrown when the progress callback asks to stop.
class RecordingReadCancelled : public std::runtime_error {
 public:
  RecordingReadCancelled() : std::runtime_error("reading the recording was cancelled") {}
};

// How the end of a file was found.
enum class RecordingCut {
  kNone,          // whole
  kLastLine,      // the last line was cut (no line end, an open note, NUL bytes): dropped
  kBeforeHeader,  // the file ends before or inside its header: no rows
};

struct RecordingRead {
  std::vector<RecordedRow> rows;
  RecordingCut cut = RecordingCut::kNone;
  // The setup the head carries, as written: none without one.
  std::optional<RecordedSetup> setup;
};

// Called every so many bytes, at the start and at the end, with the bytes done
// out of `total`; false stops the read with RecordingReadCancelled. Called on
// the reading thread.
using RecordingProgress = std::function<bool(std::uint64_t done, std::uint64_t total)>;

// Called for each row with a note, with the row's index in the rows and the
// note's text, quotes undone; the text lives for the call only. Called on the
// reading thread.
using RecordingNotes = std::function<void(std::size_t row, std::string_view note)>;

// Both throw RecordingReadError and return nothing partial but for a cut last
// line. A UTF-8 byte order mark and CRLF line ends are accepted (a spreadsheet
// may have saved the file). ReadRecording reads regular files only, and
// counts each byte twice in its progress: once read, once parsed.
RecordingRead ParseRecording(std::string_view text, const RecordingProgress& progress = {},
                             const RecordingNotes& notes = {});
RecordingRead ReadRecording(const std::filesystem::path& path,
                            const RecordingProgress& progress = {},
                            const RecordingNotes& notes = {});

}  // namespace volmira
