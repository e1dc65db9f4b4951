#include "cli/linux/stop_signals.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cstdint>

#include "posix/checked_call.h"

namespace volmira::cli {

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

void BlockStopSignals() {
  const sigset_t set = StopSignals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

std::size_t WaitForEither(int first, int second) {
  std::array<pollfd, 2> fds{{{first, POLLIN, 0}, {second, POLLIN, 0}}};
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) > 0) return (fds[0].revents != 0) ? 0 : 1;
  }
}

ExitOnStopSignal::ExitOnStopSignal() {
  // The descriptor sees only signals that no handler takes first; a signal
  // that came since main blocked them is pending still, and read at once.
  BlockStopSignals();
  const sigset_t set = StopSignals();
  signals_.Reset(CheckedCall(::signalfd(-1, &set, SFD_CLOEXEC), "signalfd"));
  quitting_.Reset(CheckedCall(::eventfd(0, EFD_CLOEXEC), "eventfd"));
  watcher_ = std::thread([this] {
    for (;;) {
      if (WaitForEither(signals_.Get(), quitting_.Get()) == 1) return;
      signalfd_siginfo info{};
      if (::read(signals_.Get(), &info, sizeof info) != sizeof info) continue;
      ::_exit(128 + static_cast<int>(info.ssi_signo));
    }
  });
}

ExitOnStopSignal::~ExitOnStopSignal() {
  const std::uint64_t one = 1;
  static_cast<void>(::write(quitting_.Get(), &one, sizeof one));
  // Joined before the members go: the watcher polls their descriptors.
  watcher_.join();
}

}  // namespace volmira::cli
