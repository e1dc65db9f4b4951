#pragma once

// Cuts a recording's text into its head and its records, as RFC 4180 has
// them, without looking at what the fields hold (recording/csv_row_parser.h
// does). The end of the text may cut the last record: a recorder killed
// mid-row (kill -9, a power cut) leaves one, and the records before it are
// worth having. One pass with memchr over the text, no copies: the fields
// are views into it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "recording/csv_format.h"

namespace volmira {

// One record's fields. A quoted field keeps its quotes; fields past the
// eleventh are counted, not kept.
struct CsvRecord {
  std::array<std::string_view, kCsvValueColumnCount> fields;
  int count = 0;
  std::int64_t line = 0;  // of its first line, 1-based
};

class CsvRecordSplitter {
 public:
  // NUL bytes at the very end are a cut end (a crash or a power cut can
  // leave the last blocks so), not binary data; a UTF-8 byte order mark is
  // skipped. The text must outlive the splitter and its records.
  explicit CsvRecordSplitter(std::string_view text);

  // The comment lines, then the header, with or without the value columns;
  // only comments may come before it. False when the text ends first: the recorder was stopped
  // before it wrote it all. Throws RecordingReadError for a NUL byte anywhere in the text or a line
  // that is neither.
  bool ReadHead();

  // The next record; false at the end of the text, or when the end cuts the
  // record (then LastLineCut()). Throws RecordingReadError for a quoted
  // field that is not closed (but in the last line's note) or is followed
  // by text. CR LF line ends are taken as LF.
  bool Next(CsvRecord& record);

  // The header's columns: 9, or 11 with the values. Known once ReadHead()
  // returned true.
  std::size_t Columns() const { return columns_; }
  // The comment lines before the header, their line ends included. Known
  // once ReadHead() returned true.
  std::string_view Comments() const { return comments_; }
  // Whether the end of the text cut the last record or was NUL bytes.
  bool LastLineCut() const { return lastLineCut_; }
  // Bytes of the text read so far, and in all (trailing NUL bytes left out).
  std::size_t Position() const { return pos_; }
  std::size_t Size() const { return text_.size(); }

 private:
  void CheckText() const;
  bool QuotedRecord(CsvRecord& record);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::int64_t line_ = 1;  // of the text at pos_
  bool lastLineCut_ = false;
  std::size_t columns_ = kCsvColumnCount;
  std::string_view comments_;
};

}  // namespace volmira
