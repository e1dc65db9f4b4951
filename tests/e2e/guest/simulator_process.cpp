/*
 * Runs the simulator as a child process and turns its standard output, read through a pipe, into
 * lines a test can wait for. The constructor returns once the child reports its board plugged in;
 * after that, every wait goes through NextLine and the shared buffer pending_. A line handed out
 * is gone, so a test has to ask for lines in the order the simulator prints them.
 */
#include "simulator_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "exchange/board.h"

extern char** environ;

namespace volmira::e2e {

namespace {

using Clock = std::chrono::steady_clock;

std::system_error SystemError(const char* what) {
  // Takes errno as it stands, so call it before anything else can change it.
  return std::system_error(errno, std::system_category(), what);
}

}  // namespace

bool IsBoard(const HidDeviceInfo& device) {
  return device.vendorId == kBoardVendorId && device.productId == kBoardProductId;
}

SimulatorProcess::SimulatorProcess(const std::vector<std::string>& options,
                                   SimulatorScheduling scheduling) {
  const char* const configured = std::getenv("VOLMIRA_BOARD_SIM");
  const std::string program = configured != nullptr ? configured : "volmira-board-sim";

  std::array<int, 2> pipeEnds{};
  // Close-on-exec keeps both pipe ends out of the child; the dup2 action below makes a copy
  // without that flag, which survives as its standard output.
  if (::pipe2(pipeEnds.data(), O_CLOEXEC) != 0) throw SystemError("pipe");
  log_ = pipeEnds[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  // A real-time task preempts the other programs the moment an event wakes
  // it; any priority does, as the others have none.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (scheduling == SimulatorScheduling::kPrompt) {
    sched_param priority{};
    priority.sched_priority = 1;
    posix_spawnattr_setschedpolicy(&attributes, SCHED_FIFO);
    posix_spawnattr_setschedparam(&attributes, &priority);
    // Without this flag the spawn ignores the policy and priority set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSCHEDULER);
  }
  std::vector<std::string> args{program};
  args.insert(args.end(), options.begin(), options.end());
  // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int error =
      posix_spawnp(&pid_, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (error != 0) {
    ::close(log_);
    // posix_spawnp returns its error instead of setting errno, so SystemError would not fit here.
    throw std::system_error(error, std::system_category(), "starting " + program);
  }
  WaitForLine("plugged in");
}

SimulatorProcess::~SimulatorProcess() {
  ::kill(pid_, SIGTERM);
  // Read the log to its end, so that the simulator never blocks on a full pipe
  // while it says goodbye and its last lines show next to the test's output.
  try {
    while (true) NextLine();
  } catch (const std::exception&) {
    // The end of the log, or a simulator that hangs: make sure it goes.
    ::kill(pid_, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ::close(log_);
}

void SimulatorProcess::Signal(int signal) const {
  ::kill(pid_, signal);
}

std::string SimulatorProcess::NextLine() {
  // The bound is for one line: each call starts a new one, so WaitForLine can take longer while
  // other lines keep coming.
  const auto deadline = Clock::now() + kStepBound;
  for (;;) {
    if (const auto end = pending_.find('\n'); end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      std::cout << "[sim] " << line << std::endl;
      return line;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw std::runtime_error("the simulator said nothing more");
    pollfd watched{log_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) throw SystemError("poll");
    // A timeout or an interrupted poll goes round again, and the deadline check above decides.
    if (ready <= 0) continue;
    std::array<char, 512> chunk{};
    const ssize_t got = ::read(log_, chunk.data(), chunk.size());
    // End of file comes only when no write end is open, which is why the constructor closes the
    // parent's copy after the spawn.
    if (got == 0) throw std::runtime_error("the simulator exited");
    if (got < 0 && errno != EINTR) throw SystemError("read");
    if (got > 0) pending_.append(chunk.data(), static_cast<std::size_t>(got));
  }
}

std::string SimulatorProcess::WaitForLine(std::string_view prefix) {
  for (;;) {
    std::string line = NextLine();
    if (line.starts_with(prefix)) return line;
  }
}

std::vector<std::string> SimulatorProcess::LinesUpTo(std::string_view prefix) {
  std::vector<std::string> lines;
  do {
    lines.push_back(NextLine());
  } while (!lines.back().starts_with(prefix));
  return lines;
}

Bytes SimulatorProcess::WaitForOutput(int number) {
  // "output 2: 0e 00 00 00 00 00 00 00  outputs 1-4: off on on on"
  const std::string prefix = "output " + std::to_string(number) + ": ";
  // The colon in the prefix keeps output 1 from matching output 10. Earlier reports are read past
  // and dropped, so ask for numbers in rising order.
  const std::string line = WaitForLine(prefix);
  // In the line above the prefix is 10 characters long and the first double space is at 33, which
  // leaves the 23 characters of the eight hex pairs.
  std::istringstream hex(line.substr(prefix.size(), line.find("  ") - prefix.size()));
  Bytes bytes;
  unsigned value = 0;
  while (hex >> std::hex >> value) bytes.push_back(static_cast<std::uint8_t>(value));
  return bytes;
}

void WaitForBoardListed(HidBackend& backend) {
  const auto deadline = Clock::now() + kStepBound;
  while (Clock::now() < deadline) {
    const auto devices = backend.Enumerate();
    if (std::ranges::any_of(devices, IsBoard)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("the simulated board never showed up as a hidraw device");
}

}  // namespace volmira::e2e
