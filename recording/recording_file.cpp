#include "recording/recording_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace volmira {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

std::string Refusal(const std::string& name, const std::string& why) {
  return "Cannot record to " + name + ": " + why;
}

// Holds the file for this recorder alone. flock, not fcntl's locks: those
// belong to the process and go as soon as any descriptor of the file closes,
// such as a chart's reading it.
void LockForOneWriter(int fd, const std::string& name) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EWOULDBLOCK) {
      throw RecordingError(Refusal(name, "another recorder is writing to it"), error);
    }
    throw RecordingError(Refusal(name, "it cannot be locked: " + Reason(error)), error);
  }
}

bool IsRegularFile(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
}

// Readers and the people who share a machine expect a new file to take the
// umask as other programs' files do: 0666 less it.
constexpr mode_t kNewFileMode = 0666;

constexpr std::string_view kEmptiedNotice =
    "# the file was emptied while recording; its earlier rows are gone\n";

std::string StandardOutputName() {
  std::error_code error;
  const auto target = std::filesystem::read_symlink("/proc/self/fd/1", error);
  return error ? std::string("standard output") : "standard output (" + target.string() + ")";
}

}  // namespace

std::unique_ptr<RecordingFile> RecordingFile::Create(const std::filesystem::path& path,
                                                     bool overwrite) {
  const std::string name = path.string();
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) throw RecordingError(Refusal(name, "it is a directory"), EISDIR);
    // A named pipe or a terminal is a stream, as standard output may be.
    if (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode)) {
      UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
      if (!fd) throw RecordingError(Refusal(name, Reason(errno)), errno);
      const int raw = fd.Get();
      return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(fd), raw, name));
    }
  }
  // Only ever written at its end: whatever else shortens the file, no row
  // lands past it and leaves a hole.
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (overwrite ? 0 : O_EXCL);
  UniqueFd fd(::open(path.c_str(), flags, kNewFileMode));
  if (!fd) {
    const int error = errno;
    if (error == EEXIST) {
      throw RecordingError(
          Refusal(name, "the file exists already (it is never overwritten unless asked)"), error);
    }
    throw RecordingError(Refusal(name, Reason(error)), error);
  }
  LockForOneWriter(fd.Get(), name);
  // Emptied only once it is ours: a recorder that holds it keeps its rows.
  if (overwrite && ::ftruncate(fd.Get(), 0) != 0) {
    const int error = errno;
    throw RecordingError(Refusal(name, "it cannot be emptied: " + Reason(error)), error);
  }
  const int raw = fd.Get();
  return std::unique_ptr<RecordingFile>(new RecordingFile(std::move(fd), raw, name));
}

std::unique_ptr<RecordingFile> RecordingFile::StandardOutput() {
  struct stat status {};
  if (::fstat(STDOUT_FILENO, &status) == 0 && S_ISREG(status.st_mode)) {
    const std::string name = StandardOutputName();
    LockForOneWriter(STDOUT_FILENO, name);
    // `> file` opens without O_APPEND; a file emptied meanwhile would get a
    // hole before the next row.
    const int flags = ::fcntl(STDOUT_FILENO, F_GETFL);
    if (flags < 0 || ::fcntl(STDOUT_FILENO, F_SETFL, flags | O_APPEND) != 0) {
      const int error = errno;
      throw RecordingError(Refusal(name, Reason(error)), error);
    }
    return std::unique_ptr<RecordingFile>(new RecordingFile(UniqueFd(), STDOUT_FILENO, name));
  }
  return std::unique_ptr<RecordingFile>(
      new RecordingFile(UniqueFd(), STDOUT_FILENO, "standard output"));
}

RecordingFile::RecordingFile(UniqueFd owned, int fd, std::string name)
    : owned_(std::move(owned)),
      fd_(fd),
      name_(std::move(name)),
      regular_(IsRegularFile(fd_)),
      syncer_([this] { SyncLoop(); }) {}

RecordingFile::~RecordingFile() {
  Finish();
  if (syncer_.joinable()) syncer_.join();
}

void RecordingFile::Fail(const std::string& what, int error) {
  failed_ = true;
  throw RecordingError("Recording to " + name_ + " stopped: " + what, error);
}

void RecordingFile::WriteHead(std::string head) {
  if (failed_) Fail("an earlier write failed", 0);
  ThrowWhatTheSyncFound();
  WriteAtEnd(head);
  // Only now: rows found at the file's start are those of an emptied file
  // once its head has been written, not before.
  head_ = std::move(head);
  const std::scoped_lock lock(mutex_);
  dirty_ = true;
}

void RecordingFile::ThrowWhatTheSyncFound() {
  std::string what;
  int error = 0;
  {
    const std::scoped_lock lock(mutex_);
    if (syncErrorSaid_) return;
    if (!syncError_.empty()) {
      what = "it could not be saved to disk: " + syncError_;
      error = syncErrno_;
    } else if (removed_) {
      what = "the file was removed";
      error = ENOENT;
    } else {
      return;
    }
    syncErrorSaid_ = true;
  }
  Fail(what, error);
}

void RecordingFile::CutBack(std::size_t written, std::string& what) {
  // Written at the end, so the part row is the last `written` bytes; cutting
  // from the size seen now never grows a file that was emptied meanwhile.
  struct stat status {};
  if (::fstat(fd_, &status) != 0) {
    what += "; the part row written could not be taken back: " + Reason(errno);
    return;
  }
  const off_t keep = status.st_size - static_cast<off_t>(written);
  if (keep < 0 || keep >= status.st_size) return;
  if (::ftruncate(fd_, keep) != 0) {
    what += "; the part row written could not be taken back: " + Reason(errno);
  }
}

off_t RecordingFile::WriteAtEnd(std::string_view lines) {
  std::size_t done = 0;
  while (done < lines.size()) {
    // One write for all the lines where the system takes it whole: a crash
    // can then cut at most the last row.
    const ssize_t written = ::write(fd_, lines.data() + done, lines.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      std::string what = Reason(error);
      // Half a row would break every reader of the file: take it back.
      if (done > 0 && regular_) CutBack(done, what);
      Fail(what, error);
    }
    done += static_cast<std::size_t>(written);
  }
  // O_APPEND leaves the offset at the end of what it just wrote, wherever
  // the file ended at that moment.
  return regular_ ? ::lseek(fd_, 0, SEEK_CUR) : -1;
}

void RecordingFile::Append(std::string_view lines) {
  if (failed_) Fail("an earlier write failed", 0);
  ThrowWhatTheSyncFound();
  if (lines.empty()) return;
  const off_t end = WriteAtEnd(lines);
  // These rows are the file's start: it was emptied under us (the shell's
  // `>`, copytruncate) at some moment since the last append, before or
  // during this write. Without its head again the rest would not read as a
  // recording, so the file is written again from a notice and the head on,
  // these rows after them; an emptying meanwhile only means once more.
  const auto length = static_cast<off_t>(lines.size());
  if (!head_.empty() && end >= 0 && end <= length) {
    std::string again = std::string(kEmptiedNotice) + head_;
    again.append(lines);
    const auto wanted = static_cast<off_t>(again.size());
    for (off_t landed = 0; landed < wanted;) {
      if (::ftruncate(fd_, 0) != 0) {
        const int error = errno;
        Fail("it was emptied and its head cannot be written again: " + Reason(error), error);
      }
      landed = WriteAtEnd(again);
      if (landed < 0) {
        const int error = errno;
        Fail("it was emptied and its end cannot be found: " + Reason(error), error);
      }
    }
  }
  const std::scoped_lock lock(mutex_);
  dirty_ = true;
}

void RecordingFile::RemoveIfEmpty() {
  if (!owned_ || !regular_) return;
  struct stat held {};
  struct stat named {};
  if (::fstat(fd_, &held) != 0 || held.st_size != 0) return;
  // Only the file this recorder made, not one put there since under its name.
  if (::stat(name_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
      named.st_ino == held.st_ino) {
    ::unlink(name_.c_str());
  }
}

void RecordingFile::Finish() {
  {
    const std::scoped_lock lock(mutex_);
    finishing_ = true;
  }
  wake_.notify_one();
}

void RecordingFile::Close() {
  Finish();
  if (syncer_.joinable()) syncer_.join();
  const std::scoped_lock lock(mutex_);
  if (!syncError_.empty() && !syncErrorSaid_) {
    throw RecordingError("Recording to " + name_ + " could not be saved to disk: " + syncError_,
                         syncErrno_);
  }
}

void RecordingFile::SyncLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kSyncInterval, [this] { return finishing_; });
    const bool last = finishing_;
    const bool sync = dirty_ || last;
    dirty_ = false;
    lock.unlock();
    // A pipe or a terminal cannot be synced; that is no failure.
    int syncError = 0;
    if (sync && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) syncError = errno;
    // Writing on to a file that was deleted would lose every row from now on;
    // looked at here rather than at every row, so up to kSyncInterval late.
    struct stat status {};
    const bool removed =
        !last && owned_ && regular_ && ::fstat(fd_, &status) == 0 && status.st_nlink == 0;
    lock.lock();
    if (syncError_.empty() && syncError != 0) {
      syncError_ = Reason(syncError);
      syncErrno_ = syncError;
    }
    removed_ = removed_ || removed;
    if (last) return;
  }
}

}  // namespace volmira
