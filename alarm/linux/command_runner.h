#pragma once

// The commands alarms run when they are raised or cleared. The owner's run
// loop starts them and asks once per run what became of them: nothing here
// blocks that loop or waits on a child, except the destructor, which stops
// and reaps what is still running at exit within a bounded time. One
// thread's: the run loop's.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "posix/unique_fd.h"
#include "recording/boot_clock.h"

namespace volmira {

struct CommandStart {
  enum class Outcome {
    kStarted,
    kStillRunning,  // Poll has not yet seen the key's previous command end: nothing started
    kCannotStart,   // `error` says why
  };
  Outcome outcome = Outcome::kStarted;
  int error = 0;  // an errno value, for kCannotStart
};

struct CommandEvent {
  enum class Kind {
    kEnded,       // reaped: `exitStatus` or `signal`, and `errorLine`
    kTerminated,  // ran for the limit: SIGTERM sent to its process group
    kKilled,      // still there after the grace: SIGKILL sent to its process group
  };
  std::string key;
  Kind kind = Kind::kEnded;
  int exitStatus = -1;                 // kEnded by exit; -1 when it ended by a signal or is unknown
  int signal = 0;                      // kEnded by a signal
  std::string errorLine;               // kEnded: the first line of its standard error, cleaned
  std::chrono::seconds runningFor{0};  // kTerminated and kKilled: since its start
};

// The environment a command gets besides ours.
using ExtraEnvironment = std::vector<std::pair<std::string, std::string>>;

// The process groups of the commands running, for another thread to end at
// once: the program going without the wait its destructor would take. A
// group's id is taken out as its leader is reaped, under the same lock, so
// that a signal never reaches a group that a reused id has given another.
class RunningGroups {
 public:
  void Add(pid_t leader);
  // waitpid on the leader; takes its group out when the call reaps it, or
  // when the leader is not a child of ours (ECHILD).
  pid_t Reap(pid_t leader, int* status, int options);
  // SIGKILL to every group; thread-safe.
  void KillAll();

 private:
  std::mutex mutex_;
  std::vector<pid_t> leaders_;
};

class CommandRunner {
 public:
  using Clock = BootClock;
  static constexpr std::chrono::seconds kRunLimit{60};
  static constexpr std::chrono::seconds kKillGrace{5};

  CommandRunner() = default;
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;
  // Sends SIGTERM to every group still running, waits up to kKillGrace for
  // them, sends SIGKILL to the rest and reaps them all.
  ~CommandRunner();

  // Starts `argv` (a name without a slash is looked up in PATH) in a process
  // group of its own, with standard input and output on /dev/null, standard
  // error to us, the default disposition and no mask for every signal, no
  // other descriptor of ours, and our environment without
  // VOLMIRA_MQTT_PASSWORD plus `extra` (whose names win over ours).
  CommandStart Start(const std::string& key, const std::vector<std::string>& argv,
                     const ExtraEnvironment& extra, Clock::time_point now);

  // What happened since the last call: ends, SIGTERM to the group at
  // kRunLimit and SIGKILL kKillGrace later. Never blocks. A command's own
  // children that outlive it are left to themselves once it has ended.
  std::vector<CommandEvent> Poll(Clock::time_point now);

  bool IsRunning(const std::string& key) const { return running_.contains(key); }
  // Shared with whoever must end them from another thread.
  std::shared_ptr<RunningGroups> Groups() const { return groups_; }

 private:
  struct Running {
    pid_t pid = -1;
    UniqueFd errorPipe;
    std::string errorBytes;  // the start of its standard error: enough for the first line
    Clock::time_point startedAt;
    Clock::time_point terminatedAt;
    bool terminated = false;
    bool killed = false;
  };

  static void ReadErrors(Running& command);
  static CommandEvent Ended(const std::string& key, const Running& command, int status);

  std::map<std::string, Running> running_;
  std::shared_ptr<RunningGroups> groups_ = std::make_shared<RunningGroups>();
};

}  // namespace volmira
