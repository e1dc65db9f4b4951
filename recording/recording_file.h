#pragma once

// A file that rows are appended to and that loses none of them: every row is
// handed to the system as soon as it is complete, a thread of its own syncs
// the file to disk at least every kSyncInterval (so no caller ever waits for
// the disk), and a failed write leaves the file ending with the last complete
// row. A failed sync, or the file's removal (seen by the sync thread, so up
// to kSyncInterval late), fails the next append. A regular file has one
// writer: it is locked while recorded to, and written only at its end, so
// that a file emptied under the recorder (the shell's `>`, log rotation's
// copytruncate) gets its head again rather than a hole.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "posix/unique_fd.h"

namespace volmira {

class RecordingError : public std::runtime_error {
 public:
  // `systemError`: the errno that caused it, 0 when none did.
  explicit RecordingError(const std::string& what, int systemError = 0)
      : std::runtime_error(what), systemError_(systemError) {}
  int SystemError() const noexcept { return systemError_; }

 private:
  int systemError_;
};

inline constexpr std::chrono::seconds kSyncInterval{10};

class RecordingFile {
 public:
  // Creates the file; an existing one is kept, and refused, unless
  // `overwrite`, and a file another recorder holds is refused either way. A
  // named pipe or a terminal is written as a stream. Throws RecordingError
  // with a message for a person.
  static std::unique_ptr<RecordingFile> Create(const std::filesystem::path& path, bool overwrite);
  // Standard output, which may be a pipe: nothing there can be taken back.
  // Redirected to a regular file, it is held as Create holds its files.
  static std::unique_ptr<RecordingFile> StandardOutput();

  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  // Syncs and closes, waiting for the disk.
  ~RecordingFile();

  // Appends the comment lines and header, kept to be written again before
  // the next rows should the file be emptied meanwhile.
  void WriteHead(std::string head);
  // Appends whole lines. On failure the file is cut back to what it held
  // before, and RecordingError says why; the file takes nothing more after.
  // A sync that failed since the last append, or a removal the sync thread
  // saw, is such a failure too.
  void Append(std::string_view lines);
  // Removes a file that holds nothing, as one whose head could not be written.
  void RemoveIfEmpty();
  // Asks for the final sync and close without waiting for them.
  void Finish();
  // Finishes and waits for the disk; throws RecordingError if a sync failed
  // that no append has said yet.
  void Close();

  const std::string& Name() const { return name_; }

 private:
  RecordingFile(UniqueFd owned, int fd, std::string name);
  void SyncLoop();
  [[noreturn]] void Fail(const std::string& what, int error);
  // Takes back the last `written` bytes of a write that failed part way.
  void CutBack(std::size_t written, std::string& what);
  // Writes all of `lines` at the end; returns where the file ends after them.
  off_t WriteAtEnd(std::string_view lines);
  // What the sync thread found wrong, said once by the next append.
  void ThrowWhatTheSyncFound();

  UniqueFd owned_;  // none for standard output
  int fd_;
  std::string name_;
  bool regular_ = false;  // a regular file: locked, and where rows land watched
  bool failed_ = false;
  std::string head_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = false;
  bool finishing_ = false;
  // What the sync thread found: the first failed sync, the file's removal.
  std::string syncError_;
  int syncErrno_ = 0;
  bool removed_ = false;
  bool syncErrorSaid_ = false;  // by an append, so not again by Close
  std::thread syncer_;          // last: started once everything above exists
};

}  // namespace volmira
