// Loaded with LD_PRELOAD into a program under test, it makes the disk fail
// as a real one does, by what the environment asks:
//   VOLMIRA_TEST_SYNC_ERRNO=N      every fsync and fdatasync fails with errno N
//                                  (5, EIO, is what a dying disk gives);
//   VOLMIRA_TEST_WRITE_DELAY_US=N  every write to a regular file waits N µs
//                                  first, as on a slow or busy disk.
// Other calls, and other files, go through untouched.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

namespace {

long FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? 0 : std::strtol(value, nullptr, 10);
}

struct Faults {
  int syncError = static_cast<int>(FromEnvironment("VOLMIRA_TEST_SYNC_ERRNO"));
  long writeDelayMicroseconds = FromEnvironment("VOLMIRA_TEST_WRITE_DELAY_US");
};

const Faults& TheFaults() {
  static const Faults faults;
  return faults;
}

template <typename Call>
Call Next(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's way
  return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

int FailedSync(int fd, const char* name) {
  if (TheFaults().syncError != 0) {
    errno = TheFaults().syncError;
    return -1;
  }
  static const auto next = Next<int (*)(int)>(name);
  return next(fd);
}

}  // namespace

extern "C" int fdatasync(int fd) {
  return FailedSync(fd, "fdatasync");
}

extern "C" int fsync(int fd) {
  return FailedSync(fd, "fsync");
}

extern "C" ssize_t write(int fd, const void* data, size_t size) {
  static const auto next = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const long delay = TheFaults().writeDelayMicroseconds;
  struct stat status {};
  if (delay > 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    const timespec wait{delay / 1000000, (delay % 1000000) * 1000};
    const int saved = errno;
    ::nanosleep(&wait, nullptr);
    errno = saved;
  }
  return next(fd, data, size);
}
