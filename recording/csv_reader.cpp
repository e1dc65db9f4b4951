#include "recording/csv_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include "posix/unique_fd.h"
#include "recording/csv_record_splitter.h"

namespace volmira {

namespace {

// Bytes between two calls of the progress callback: often enough for a
// cancel to be prompt, seldom enough to cost nothing next to the parsing.
constexpr std::size_t kProgressStep = std::size_t{4} << 20;

// Rows are about 45 bytes long at least; reserving by that bound keeps a
// week of rows from being copied while the vector grows.
constexpr std::size_t kShortestRow = 45;

void Tell(const RecordingProgress& progress, std::uint64_t done, std::uint64_t total) {
  if (progress && !progress(done, total)) throw RecordingReadCancelled();
}

// The note is the last column of the header without the values, and stays
// where it is in the one with them.
constexpr std::size_t kNoteColumn = kCsvColumnCount - 1;
static_assert(kCsvColumnNames[kNoteColumn] == "note");

// The text of a field: a quoted one without its quotes, and its doubled
// quotes single.
std::string_view FieldText(std::string_view field, std::string& copy) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return field;
  field = field.substr(1, field.size() - 2);
  if (field.find('"') == std::string_view::npos) return field;
  copy.clear();
  for (std::size_t i = 0; i < field.size(); ++i) {
    copy += field[i];
    if (field[i] == '"' && i + 1 < field.size() && field[i + 1] == '"') ++i;
  }
  return copy;
}

// The progress counts `before` bytes done before the text, of `total`.
RecordingRead Read(std::string_view text, const RecordingProgress& progress,
                   const RecordingNotes& notes, std::uint64_t before, std::uint64_t total) {
  CsvRecordSplitter splitter(text);
  std::size_t nextReport = 0;
  const auto report = [&](std::size_t done) {
    nextReport = done + kProgressStep;
    Tell(progress, before + done, total);
  };
  report(splitter.Position());
  RecordingRead read;
  if (!splitter.ReadHead()) {
    read.cut = RecordingCut::kBeforeHeader;
    return read;
  }
  read.setup = SetupOfHead(splitter.Comments());
  read.rows.reserve((splitter.Size() - splitter.Position()) / kShortestRow + 1);
  CsvRowParser parser(splitter.Columns());
  CsvRecord record;
  std::string noteCopy;
  while (true) {
    if (splitter.Position() >= nextReport) report(splitter.Position());
    if (!splitter.Next(record)) break;
    read.rows.push_back(parser.Parse(record));
    if (!notes || record.fields[kNoteColumn].empty()) continue;
    const std::string_view note = FieldText(record.fields[kNoteColumn], noteCopy);
    if (!note.empty()) notes(read.rows.size() - 1, note);
  }
  report(splitter.Size());
  read.cut = splitter.LastLineCut() ? RecordingCut::kLastLine : RecordingCut::kNone;
  return read;
}

[[noreturn]] void FailUnreadable(int error) {
  throw RecordingReadError(
      CsvReadError{0, CsvProblem::kUnreadable, {}, std::system_category().message(error), 0});
}

}  // namespace

RecordingRead ParseRecording(std::string_view text, const RecordingProgress& progress,
                             const RecordingNotes& notes) {
  return Read(text, progress, notes, 0, text.size());
}

RecordingRead ReadRecording(const std::filesystem::path& path, const RecordingProgress& progress,
                            const RecordingNotes& notes) {
  // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) FailUnreadable(errno);
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) FailUnreadable(errno);
  if (!S_ISREG(info.st_mode)) {
    throw RecordingReadError(CsvReadError{0, CsvProblem::kNotRegularFile, {}, {}, 0});
  }
  // A file on a network share with a lock on it could answer EAGAIN.
  const int flags = ::fcntl(file.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(file.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) FailUnreadable(errno);

  // Read up to the size it had when opened: a recording still being written
  // is read as it was then, its last line perhaps cut.
  const auto size = static_cast<std::size_t>(info.st_size);
  const std::uint64_t total = std::uint64_t{2} * size;
  std::string text(size, '\0');
  std::size_t done = 0;
  Tell(progress, 0, total);
  while (done < size) {
    const ssize_t got =
        ::read(file.Get(), text.data() + done, std::min(size - done, kProgressStep));
    if (got < 0) {
      if (errno == EINTR) continue;
      FailUnreadable(errno);
    }
    if (got == 0) break;  // shortened since
    done += static_cast<std::size_t>(got);
    Tell(progress, done, total);
  }
  text.resize(done);
  return Read(text, progress, notes, size, total);
}

}  // namespace volmira
