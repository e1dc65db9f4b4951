#include "recording/recording_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace volmira {

namespace {

std::string Reason(int error) {
  return std::strerror(error);
}

}  // namespace

std::unique_ptr<RecordingFile> RecordingFile::Create(const std::filesystem::path& path,
                                                     bool overwrite) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (overwrite ? O_TRUNC : O_EXCL);
  const int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) {
    const int error = errno;
    if (error == EEXIST) {
      throw RecordingError("Cannot record to " + path.string() +
                           ": the file exists already (it is never overwritten unless asked)");
    }
    throw RecordingError("Cannot record to " + path.string() + ": " + Reason(error));
  }
  return std::unique_ptr<RecordingFile>(new RecordingFile(fd, path.string(), true));
}

std::unique_ptr<RecordingFile> RecordingFile::StandardOutput() {
  return std::unique_ptr<RecordingFile>(new RecordingFile(STDOUT_FILENO, "standard output", false));
}

RecordingFile::RecordingFile(int fd, std::string name, bool ownsFd)
    : fd_(fd), name_(std::move(name)), ownsFd_(ownsFd), syncer_([this] { SyncLoop(); }) {
  struct stat status {};
  if (::fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) size_ = status.st_size;
}

RecordingFile::~RecordingFile() {
  Finish();
  if (syncer_.joinable()) syncer_.join();
  if (ownsFd_) ::close(fd_);
}

void RecordingFile::Fail(const std::string& what) {
  failed_ = true;
  throw RecordingError("Recording to " + name_ + " stopped: " + what);
}

void RecordingFile::Append(std::string_view lines) {
  if (failed_) Fail("an earlier write failed");
  std::size_t done = 0;
  while (done < lines.size()) {
    const ssize_t written = ::write(fd_, lines.data() + done, lines.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = written < 0 ? errno : EIO;
      // Half a row would break every reader of the file: take it back.
      if (done > 0) static_cast<void>(::ftruncate(fd_, size_));
      Fail(Reason(error));
    }
    done += static_cast<std::size_t>(written);
  }
  size_ += static_cast<off_t>(lines.size());
  // Writing on to a file that was deleted would lose every row from now on.
  struct stat status {};
  if (ownsFd_ && ::fstat(fd_, &status) == 0 && status.st_nlink == 0) {
    Fail("the file was removed");
  }
  const std::scoped_lock lock(mutex_);
  dirty_ = true;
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
  if (!syncError_.empty()) {
    throw RecordingError("Recording to " + name_ + " could not be saved to disk: " + syncError_);
  }
}

void RecordingFile::SyncLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kSyncInterval, [this] { return finishing_; });
    const bool last = finishing_;
    if (dirty_ || last) {
      dirty_ = false;
      lock.unlock();
      // A pipe or a terminal cannot be synced; that is no failure.
      const int result = ::fdatasync(fd_);
      const int error = errno;
      lock.lock();
      if (result != 0 && error != EINVAL && error != EROFS) syncError_ = Reason(error);
    }
    if (last) return;
  }
}

}  // namespace volmira
