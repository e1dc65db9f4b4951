#include "recording/csv_record_splitter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "recording/csv_read_error.h"

namespace volmira {

namespace {

constexpr std::size_t kNoteColumn = kCsvColumnCount - 1;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), IsDigit);
}

// Whether a line of `text` after its first starts like a row, with a date. An
// unclosed quote that swallowed such lines is a broken file, not a note cut
// at the end.
bool RowsInside(std::string_view text) {
  for (std::size_t lf = text.find('\n'); lf != std::string_view::npos;
       lf = text.find('\n', lf + 1)) {
    const std::string_view next = text.substr(lf + 1);
    if (next.size() >= 11 && AllDigits(next.substr(0, 4)) && next[4] == '-' &&
        AllDigits(next.substr(5, 2)) && next[7] == '-' && AllDigits(next.substr(8, 2)) &&
        next[10] == 'T') {
      return true;
    }
  }
  return false;
}

void Keep(CsvRecord& record, std::string_view field) {
  if (record.count < static_cast<int>(kCsvValueColumnCount)) {
    record.fields[static_cast<std::size_t>(record.count)] = field;
  }
  ++record.count;
}

}  // namespace

CsvRecordSplitter::CsvRecordSplitter(std::string_view text) : text_(text) {
  const std::size_t last = text_.find_last_not_of('\0');
  const std::size_t kept = last == std::string_view::npos ? 0 : last + 1;
  if (kept < text_.size()) {
    text_ = text_.substr(0, kept);
    lastLineCut_ = true;
  }
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
}

void CsvRecordSplitter::CheckText() const {
  const void* nul = std::memchr(text_.data(), '\0', text_.size());
  if (nul == nullptr) return;
  const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text_.data());
  const auto line = 1 + std::count(text_.begin(), text_.begin() + static_cast<long>(at), '\n');
  FailCsvRead(line, CsvProblem::kBinary);
}

bool CsvRecordSplitter::ReadHead() {
  CheckText();
  const std::size_t first = pos_;
  while (true) {
    if (pos_ >= text_.size()) return false;
    const char* start = text_.data() + pos_;
    const void* lf = std::memchr(start, '\n', text_.size() - pos_);
    std::size_t length = lf == nullptr
                             ? text_.size() - pos_
                             : static_cast<std::size_t>(static_cast<const char*>(lf) - start);
    pos_ += length + 1;
    ++line_;
    if (length > 0 && start[length - 1] == '\r') --length;
    const std::string_view line(start, length);
    const bool comment = !line.empty() && line.front() == '#';
    // kCsvHeader begins kCsvValueHeader: a cut header of either kind.
    if (lf == nullptr && (comment || kCsvValueHeader.starts_with(line))) return false;
    if (comment) continue;
    if (line == kCsvHeader || line == kCsvValueHeader) {
      columns_ = line == kCsvHeader ? kCsvColumnCount : kCsvValueColumnCount;
      comments_ = text_.substr(first, static_cast<std::size_t>(start - text_.data()) - first);
      return true;
    }
    FailCsvRead(line_ - 1, CsvProblem::kWrongHeader, {}, line);
  }
}

bool CsvRecordSplitter::Next(CsvRecord& record) {
  if (pos_ >= text_.size()) return false;
  record.count = 0;
  record.line = line_;
  const std::size_t start = pos_;
  const void* lf = std::memchr(text_.data() + start, '\n', text_.size() - start);
  const std::size_t end =
      lf == nullptr ? text_.size()
                    : static_cast<std::size_t>(static_cast<const char*>(lf) - text_.data());
  const bool quoted = std::memchr(text_.data() + start, '"', end - start) != nullptr;
  if (quoted ? !QuotedRecord(record) : lf == nullptr) {
    lastLineCut_ = true;
    pos_ = text_.size();
    return false;
  }
  if (quoted) return true;

  std::string_view line = text_.substr(start, end - start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos_ = end + 1;
  ++line_;
  std::size_t from = 0;
  while (true) {
    const std::size_t comma = line.find(',', from);
    Keep(record, line.substr(from, comma == std::string_view::npos ? std::string_view::npos
                                                                   : comma - from));
    if (comma == std::string_view::npos) break;
    from = comma + 1;
  }
  return true;
}

// Field by field: a quoted field may hold commas, doubled quotes and line
// breaks.
bool CsvRecordSplitter::QuotedRecord(CsvRecord& record) {
  const std::int64_t firstLine = line_;
  std::size_t at = pos_;
  while (true) {
    const std::size_t fieldStart = at;
    if (at < text_.size() && text_[at] == '"') {
      ++at;
      while (true) {
        if (at >= text_.size()) {
          // The recorder quotes the note, the last field, when it holds a
          // comma, a quote or a line break: cut in there, the row is cut.
          if (record.count == static_cast<int>(kNoteColumn) &&
              !RowsInside(text_.substr(fieldStart))) {
            return false;
          }
          FailCsvRead(firstLine, CsvProblem::kOpenQuote);
        }
        const char c = text_[at++];
        if (c == '\n') {
          ++line_;
        } else if (c == '"') {
          if (at < text_.size() && text_[at] == '"') {
            ++at;
          } else {
            break;
          }
        }
      }
      // Cut between the CR and the LF of a CRLF: the row is cut.
      if (at + 1 == text_.size() && text_[at] == '\r') return false;
      if (at < text_.size() && text_[at] != ',' && text_[at] != '\n' &&
          !(text_[at] == '\r' && at + 1 < text_.size() && text_[at + 1] == '\n')) {
        // Text after the closing quote: the field is not well formed.
        const std::size_t column = std::min(static_cast<std::size_t>(record.count), columns_ - 1);
        const std::size_t stop = text_.find_first_of(",\n", at);
        FailCsvRead(
            firstLine, CsvProblem::kBadValue, std::string(CsvColumnName(column)),
            text_.substr(fieldStart, stop == std::string_view::npos ? stop : stop - fieldStart));
      }
    } else {
      while (at < text_.size() && text_[at] != ',' && text_[at] != '\n') ++at;
    }
    std::string_view field = text_.substr(fieldStart, at - fieldStart);
    if (at >= text_.size()) return false;
    const char separator = text_[at];
    if (separator == '\n' && !field.empty() && field.back() == '\r') field.remove_suffix(1);
    if (separator == '\r') ++at;  // the CR of a CRLF after a quoted field
    Keep(record, field);
    ++at;
    if (text_[at - 1] == '\n') break;
  }
  ++line_;
  pos_ = at;
  return true;
}

}  // namespace volmira
