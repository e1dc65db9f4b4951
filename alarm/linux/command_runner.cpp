#include "alarm/linux/command_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "alarm/linux/command_notes.h"

namespace volmira {

namespace {

// Kept from standard error: the first line, and a few bytes past the limit
// so that a character it cuts is seen whole.
constexpr std::size_t kErrorBytesKept = kErrorLineLimit + 4;
constexpr std::string_view kPasswordVariable = "VOLMIRA_MQTT_PASSWORD";
constexpr std::chrono::milliseconds kExitNap{10};
constexpr int kReadsPerPoll = 16;

// posix_spawn's set-up objects, destroyed with their owner. Their calls
// return an error number rather than set errno.
class SpawnFileActions {
 public:
  SpawnFileActions() : error_(::posix_spawn_file_actions_init(&actions_)) {}
  SpawnFileActions(const SpawnFileActions&) = delete;
  SpawnFileActions& operator=(const SpawnFileActions&) = delete;
  ~SpawnFileActions() {
    if (error_ == 0) ::posix_spawn_file_actions_destroy(&actions_);
  }
  int Error() const { return error_; }
  posix_spawn_file_actions_t* Get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  int error_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() : error_(::posix_spawnattr_init(&attributes_)) {}
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  ~SpawnAttributes() {
    if (error_ == 0) ::posix_spawnattr_destroy(&attributes_);
  }
  int Error() const { return error_; }
  posix_spawnattr_t* Get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_{};
  int error_;
};

std::string_view NameOf(std::string_view variable) {
  return variable.substr(0, variable.find('='));
}

bool Replaced(std::string_view name, const ExtraEnvironment& extra) {
  if (name == kPasswordVariable) return true;
  for (const auto& [extraName, value] : extra) {
    if (name == extraName) return true;
  }
  return false;
}

std::vector<std::string> EnvironmentFor(const ExtraEnvironment& extra) {
  std::vector<std::string> environment;
  for (char** variable = environ; variable != nullptr && *variable != nullptr; ++variable) {
    const std::string_view text(*variable);
    if (!Replaced(NameOf(text), extra)) environment.emplace_back(text);
  }
  for (const auto& [name, value] : extra) {
    std::string variable = name;
    variable += '=';
    variable += value;
    environment.push_back(std::move(variable));
  }
  return environment;
}

// Strings with a NUL inside would be cut short without a word; names with
// '=' would set another variable than the one meant.
bool Acceptable(const std::vector<std::string>& argv, const ExtraEnvironment& extra) {
  if (argv.empty()) return false;
  for (const std::string& argument : argv) {
    if (argument.find('\0') != std::string::npos) return false;
  }
  for (const auto& [name, value] : extra) {
    if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos ||
        value.find('\0') != std::string::npos) {
      return false;
    }
  }
  return true;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts the command as CommandRunner::Start says, its standard error on
// the non-blocking `errorPipe`; 0 or the error number.
int Spawn(const std::vector<std::string>& argv, const ExtraEnvironment& extra, pid_t& pid,
          UniqueFd& errorPipe) {
  std::array<int, 2> ends{};
  if (::pipe2(ends.data(), O_CLOEXEC) != 0) return errno;
  UniqueFd readEnd(ends[0]);
  const UniqueFd writeEnd(ends[1]);
  // Only our end: the command's standard error blocks as it would on a terminal.
  if (::fcntl(readEnd.Get(), F_SETFL, O_NONBLOCK) != 0) return errno;

  SpawnFileActions actions;
  posix_spawn_file_actions_t* const act = actions.Get();
  int error = actions.Error();
  // The pipe first: were our 0 or 1 closed, it may sit there, and the opens
  // would replace it.
  if (error == 0) error = ::posix_spawn_file_actions_adddup2(act, writeEnd.Get(), STDERR_FILENO);
  if (error == 0) {
    error = ::posix_spawn_file_actions_addopen(act, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (error == 0) {
    error = ::posix_spawn_file_actions_addopen(act, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // Descriptors opened without O_CLOEXEC, by us or a library, stay ours.
  if (error == 0) error = ::posix_spawn_file_actions_addclosefrom_np(act, STDERR_FILENO + 1);

  // The recorder blocks its stop signals and ignores SIGPIPE; a command must
  // not inherit either, or it could be neither stopped nor told its reader left.
  SpawnAttributes attributes;
  posix_spawnattr_t* const attr = attributes.Get();
  sigset_t none;
  sigemptyset(&none);
  // Every bit, not sigfillset: glibc's leaves out the two signals it keeps
  // for itself, and its posix_spawn then has them ignored in the child and
  // through the exec (SigIgn 0000000180000000), where another runtime may
  // want them. posix_spawnattr_setsigdefault copies the bits as they are.
  sigset_t all;
  std::memset(&all, 0xFF, sizeof all);
  if (error == 0) error = attributes.Error();
  if (error == 0) error = ::posix_spawnattr_setsigmask(attr, &none);
  if (error == 0) error = ::posix_spawnattr_setsigdefault(attr, &all);
  // A group of its own, so that its children are stopped with it.
  if (error == 0) error = ::posix_spawnattr_setpgroup(attr, 0);
  if (error == 0) {
    error = ::posix_spawnattr_setflags(
        attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  }
  if (error != 0) return error;

  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = EnvironmentFor(extra);
  const std::vector<char*> argumentPointers = Pointers(arguments);
  const std::vector<char*> environmentPointers = Pointers(environment);
  // glibc reports a program that cannot be run (missing, not executable, not
  // a format the kernel knows) here, not as a child that exits 127.
  error = ::posix_spawnp(&pid, arguments.front().c_str(), act, attr, argumentPointers.data(),
                         environmentPointers.data());
  if (error == 0) errorPipe = std::move(readEnd);
  return error;
}

}  // namespace

void RunningGroups::Add(pid_t leader) {
  const std::scoped_lock lock(mutex_);
  leaders_.push_back(leader);
}

pid_t RunningGroups::Reap(pid_t leader, int* status, int options) {
  const std::scoped_lock lock(mutex_);
  const pid_t reaped = ::waitpid(leader, status, options);
  if (reaped == leader || (reaped < 0 && errno == ECHILD)) std::erase(leaders_, leader);
  return reaped;
}

void RunningGroups::KillAll() {
  const std::scoped_lock lock(mutex_);
  for (const pid_t leader : leaders_) ::killpg(leader, SIGKILL);
}

CommandRunner::~CommandRunner() {
  for (auto& [key, command] : running_) ::killpg(command.pid, SIGTERM);
  const Clock::time_point deadline = Clock::now() + kKillGrace;
  while (!running_.empty()) {
    std::erase_if(running_, [this](const auto& entry) {
      const pid_t pid = entry.second.pid;
      const pid_t ended = groups_->Reap(pid, nullptr, WNOHANG);
      return ended == pid || (ended < 0 && errno != EINTR);
    });
    if (running_.empty() || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kExitNap);
  }
  // SIGKILL cannot be caught: the wait ends as soon as the kernel has it done.
  for (auto& [key, command] : running_) {
    ::killpg(command.pid, SIGKILL);
    while (groups_->Reap(command.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

CommandStart CommandRunner::Start(const std::string& key, const std::vector<std::string>& argv,
                                  const ExtraEnvironment& extra, Clock::time_point now) {
  if (running_.contains(key)) return {CommandStart::Outcome::kStillRunning, 0};
  if (!Acceptable(argv, extra)) return {CommandStart::Outcome::kCannotStart, EINVAL};

  pid_t pid = -1;
  UniqueFd errorPipe;
  if (const int error = Spawn(argv, extra, pid, errorPipe); error != 0) {
    return {CommandStart::Outcome::kCannotStart, error};
  }
  groups_->Add(pid);
  Running& command = running_[key];
  command.pid = pid;
  command.errorPipe = std::move(errorPipe);
  command.startedAt = now;
  return {CommandStart::Outcome::kStarted, 0};
}

std::vector<CommandEvent> CommandRunner::Poll(Clock::time_point now) {
  std::vector<CommandEvent> events;
  for (auto entry = running_.begin(); entry != running_.end();) {
    const std::string& key = entry->first;
    Running& command = entry->second;
    ReadErrors(command);
    int status = 0;
    const pid_t ended = groups_->Reap(command.pid, &status, WNOHANG);
    if (ended == command.pid || (ended < 0 && errno == ECHILD)) {
      // Whatever it wrote before it ended is in the pipe by now.
      ReadErrors(command);
      events.push_back(Ended(key, command, ended == command.pid ? status : -1));
      entry = running_.erase(entry);
      continue;
    }
    const auto runningFor =
        std::chrono::duration_cast<std::chrono::seconds>(now - command.startedAt);
    if (!command.terminated && now - command.startedAt >= kRunLimit) {
      // Its leader is not reaped yet, so the group's id is still its own.
      ::killpg(command.pid, SIGTERM);
      command.terminated = true;
      command.terminatedAt = now;
      events.push_back({key, CommandEvent::Kind::kTerminated, -1, 0, {}, runningFor});
    } else if (command.terminated && !command.killed && now - command.terminatedAt >= kKillGrace) {
      ::killpg(command.pid, SIGKILL);
      command.killed = true;
      events.push_back({key, CommandEvent::Kind::kKilled, -1, 0, {}, runningFor});
    }
    ++entry;
  }
  return events;
}

void CommandRunner::ReadErrors(Running& command) {
  // Read on past the first line, or a command whose pipe fills would block on
  // its next write; up to a pipe's worth, in case a child it left behind
  // writes without end.
  std::array<char, 4096> buffer{};
  for (int round = 0; round < kReadsPerPoll; ++round) {
    const ssize_t count = ::read(command.errorPipe.Get(), buffer.data(), buffer.size());
    if (count <= 0) return;
    const std::string_view bytes(buffer.data(), static_cast<std::size_t>(count));
    const bool lineDone = command.errorBytes.find('\n') != std::string::npos;
    if (!lineDone && command.errorBytes.size() < kErrorBytesKept) {
      command.errorBytes += bytes.substr(0, kErrorBytesKept - command.errorBytes.size());
    }
  }
}

CommandEvent CommandRunner::Ended(const std::string& key, const Running& command, int status) {
  CommandEvent event{key, CommandEvent::Kind::kEnded,         -1,
                     0,   FirstErrorLine(command.errorBytes), std::chrono::seconds{0}};
  if (status >= 0 && WIFEXITED(status)) event.exitStatus = WEXITSTATUS(status);
  if (status >= 0 && WIFSIGNALED(status)) event.signal = WTERMSIG(status);
  return event;
}

}  // namespace volmira
