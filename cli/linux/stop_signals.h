#pragma once

// SIGINT, SIGTERM and SIGHUP, the signals that ask volmira-cli to stop. They
// are blocked in every thread and read from a signal descriptor by whoever
// needs them: the record clock (system_record_clock.h), or, while list or
// read runs, ExitOnStopSignal below.

#include <csignal>
#include <cstddef>
#include <thread>

#include "posix/unique_fd.h"

namespace volmira::cli {

sigset_t StopSignals();

// Blocks the stop signals in the calling thread, and so in every thread it
// starts afterwards. Called first thing in main, before any thread exists,
// so that no signal ever lands on an I/O or sync thread: they are taken only
// by a signal descriptor.
void BlockStopSignals();

// While it lives, the first stop signal ends the program at once with 128 +
// its number, whatever the program is doing: list and read have nothing to
// save, and a call into a board that hangs must not keep the user waiting.
// The process goes with _exit, so no thread is joined: one blocked in the
// kernel holds only the process's exit, never the status the shell sees
// once the kernel lets it go. Throws std::system_error when the system gives
// no signal descriptor.
class ExitOnStopSignal {
 public:
  ExitOnStopSignal();
  ExitOnStopSignal(const ExitOnStopSignal&) = delete;
  ExitOnStopSignal& operator=(const ExitOnStopSignal&) = delete;
  ~ExitOnStopSignal();

 private:
  UniqueFd signals_;     // signalfd of the stop signals
  UniqueFd quitting_;    // eventfd: the watch ends
  std::thread watcher_;  // last: it starts once the descriptors exist
};

// Waits for one of the descriptors to become readable; its index.
std::size_t WaitForEither(int first, int second);

}  // namespace volmira::cli
