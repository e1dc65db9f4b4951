#pragma once

// A file that rows are appended to and that loses none of them: every row is
// handed to the system as soon as it is complete, a thread of its own syncs
// the file to disk at least every kSyncInterval (so no caller ever waits for
// the disk), and a failed write leaves the file ending with the last complete
// row.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace volmira {

class RecordingError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr std::chrono::seconds kSyncInterval{10};

class RecordingFile {
 public:
  // Creates the file; an existing one is kept, and refused, unless
  // `overwrite`. Throws RecordingError with a message for a person.
  static std::unique_ptr<RecordingFile> Create(const std::filesystem::path& path, bool overwrite);
  // Standard output, which may be a pipe: nothing there can be taken back.
  static std::unique_ptr<RecordingFile> StandardOutput();

  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;
  // Syncs and closes, waiting for the disk.
  ~RecordingFile();

  // Appends whole lines. On failure the file is cut back to what it held
  // before, and RecordingError says why; the file takes nothing more after.
  void Append(std::string_view lines);
  // Asks for the final sync and close without waiting for them.
  void Finish();
  // Finishes and waits for the disk; throws RecordingError if the last sync failed.
  void Close();

  const std::string& Name() const { return name_; }

 private:
  RecordingFile(int fd, std::string name, bool ownsFd);
  void SyncLoop();
  [[noreturn]] void Fail(const std::string& what);

  int fd_;
  std::string name_;
  bool ownsFd_;
  bool failed_ = false;
  off_t size_ = 0;  // of the complete lines written

  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = false;
  bool finishing_ = false;
  std::string syncError_;
  std::thread syncer_;  // last: started once everything above exists
};

}  // namespace volmira
