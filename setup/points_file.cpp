// The setup file on disk: read as it is, written whole or not at all, so that
// a crash or a full disk part way leaves the old file in place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include "posix/unique_fd.h"
#include "setup/points_writer.h"
#include "setup/setup.h"

namespace volmira::setup {
namespace {

constexpr mode_t kNewFileMode = 0644;  // the umask applies, as for any new file

struct ReadFile {
  std::string text;
  std::optional<mode_t> mode;  // none: there is no file yet
  std::string error;
};

ReadFile ReadWhole(const std::filesystem::path& path) {
  ReadFile read;
  const auto failed = [&path, &read](int error) {
    read.error = path.string() + ": cannot be read: " + std::strerror(error);
    return read;
  };
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return errno == ENOENT ? read : failed(errno);
  struct stat status {};
  if (::fstat(fd.Get(), &status) != 0) return failed(errno);
  read.mode = status.st_mode & 07777;
  std::string buffer(kMaxSetupBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::read(fd.Get(), buffer.data() + filled, buffer.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failed(errno);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxSetupBytes) {
    read.error = path.string() + ": the file is larger than " + std::to_string(kMaxSetupBytes) +
                 " bytes, the most a setup has";
    return read;
  }
  buffer.resize(filled);
  read.text = std::move(buffer);
  return read;
}

// The temporary file until it has been renamed over the setup.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& target, mode_t mode) {
    std::random_device entropy;
    for (int attempt = 0; attempt < 100 && !fd_; ++attempt) {
      path_ = target;
      path_ += ".tmp-" + std::to_string(entropy());
      fd_.Reset(::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (!fd_ && errno != EEXIST) break;
    }
    error_ = fd_ ? 0 : errno;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!renamed_) ::unlink(path_.c_str());
  }

  int Error() const { return error_; }
  int Fd() const { return fd_.Get(); }
  // Closes the file, reporting what the close finds.
  int Close() { return ::close(fd_.Release()) == 0 ? 0 : errno; }
  int RenameTo(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    renamed_ = true;
    return 0;
  }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
  int error_ = 0;
  bool renamed_ = false;
};

int WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  return 0;
}

int Replace(const std::filesystem::path& path, std::string_view bytes,
            std::optional<mode_t> oldMode) {
  TemporaryFile file(path, oldMode.value_or(kNewFileMode));
  if (file.Error() != 0) return file.Error();
  // The kernel took the umask off a new file's mode; an old file's is kept
  // as it was, whatever the umask.
  if (oldMode && ::fchmod(file.Fd(), *oldMode) != 0) return errno;
  if (const int error = WriteAll(file.Fd(), bytes); error != 0) return error;
  if (::fsync(file.Fd()) != 0) return errno;
  if (const int error = file.Close(); error != 0) return error;
  if (const int error = file.RenameTo(path); error != 0) return error;
  // The rename itself reaches the disk with the folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  const UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory) ::fsync(directory.Get());
  return 0;
}

}  // namespace

std::vector<std::string> SavePoints(const std::filesystem::path& path, int input,
                                    std::span<const CalibrationPoint> points) {
  const std::string name = path.string();
  if (path.has_parent_path()) {
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return {path.parent_path().string() + ": cannot be made: " + error.message()};
  }
  // A link (a setup kept with the user's other dotfiles) stays a link: the
  // file it leads to is the one replaced. A missing file is no link, and one
  // that cannot be looked at is said by the reading below.
  std::error_code statusError;
  std::filesystem::path target = path;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, statusError))) {
    std::error_code linkError;
    target = std::filesystem::weakly_canonical(path, linkError);
    if (linkError) return {name + ": cannot follow the link: " + linkError.message()};
  }
  const ReadFile old = ReadWhole(target);
  if (!old.error.empty()) return {old.error};
  WrittenText written = WritePoints(old.text, input, points, name);
  if (!written.text) return std::move(written.errors);
  if (const int error = Replace(target, *written.text, old.mode); error != 0) {
    return {name + ": cannot be written: " + std::strerror(error)};
  }
  return {};
}

}  // namespace volmira::setup
