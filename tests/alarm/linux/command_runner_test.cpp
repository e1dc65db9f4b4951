// Alarms' commands as real /bin/sh processes: what they are given, what is
// said of their end, one at a time per alarm, the time limit on a clock the
// test moves, and nothing left behind when the runner goes.

#include "alarm/linux/command_runner.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "posix/unique_fd.h"

namespace volmira {
namespace {

using Clock = CommandRunner::Clock;
using std::chrono::seconds;

// Far from the clock's start, and never moved by the runner itself: only
// the test says how much time has passed.
const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours{100};

// Bounds on waiting for a process, not expectations of how fast it goes.
constexpr std::chrono::milliseconds kNap{10};
constexpr int kPatientNaps = 3000;

std::vector<std::string> Shell(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

// What `runner` reports until `key` has ended, waiting as long as the
// bound allows; the last is its end unless the bound was reached.
std::vector<CommandEvent> EventsUntilEnd(CommandRunner& runner, const std::string& key,
                                         Clock::time_point now = kStart) {
  std::vector<CommandEvent> events;
  for (int nap = 0; nap < kPatientNaps; ++nap) {
    for (CommandEvent& event : runner.Poll(now)) events.push_back(std::move(event));
    if (!runner.IsRunning(key)) return events;
    std::this_thread::sleep_for(kNap);
  }
  ADD_FAILURE() << key << " did not end";
  return events;
}

std::optional<CommandEvent> EndOf(CommandRunner& runner, const std::string& key) {
  const std::vector<CommandEvent> events = EventsUntilEnd(runner, key);
  if (events.empty() || events.back().kind != CommandEvent::Kind::kEnded) return std::nullopt;
  return events.back();
}

// A test's own folder, for files a command and the test share.
class Folder {
 public:
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "volmira-command-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

bool WaitForFile(const std::string& path) {
  for (int nap = 0; nap < kPatientNaps; ++nap) {
    std::ifstream file(path);
    std::string text;
    if (file && std::getline(file, text) && !text.empty()) return true;
    std::this_thread::sleep_for(kNap);
  }
  return false;
}

std::vector<pid_t> PidsIn(const std::string& path) {
  std::ifstream file(path);
  std::vector<pid_t> pids;
  pid_t pid = 0;
  while (file >> pid) pids.push_back(pid);
  return pids;
}

// Gone or a zombie left to whoever adopted it: running no more.
bool HasStopped(pid_t pid) {
  for (int nap = 0; nap < kPatientNaps; ++nap) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!stat || !std::getline(stat, line)) return true;
    const std::size_t commandEnd = line.rfind(')');
    if (commandEnd != std::string::npos && line.size() > commandEnd + 2 &&
        line[commandEnd + 2] == 'Z') {
      return true;
    }
    std::this_thread::sleep_for(kNap);
  }
  return false;
}

// What every command should see of us, whichever way the environment goes.
class CommandRunnerTest : public testing::Test {
 protected:
  void SetUp() override {
    ::setenv("VOLMIRA_MQTT_PASSWORD", "hunter2", 1);
    ::setenv("VOLMIRA_STATE", "stale", 1);
    ::setenv("VOLMIRA_TEST_KEPT", "kept", 1);
    ::setenv("PARENT_GROUP", std::to_string(::getpgrp()).c_str(), 1);
    // Descriptors of ours a careless spawn would hand on: one opened without
    // O_CLOEXEC, as a library might.
    stray_ = UniqueFd(::open("/dev/null", O_RDONLY));
    ASSERT_TRUE(stray_);
  }
  void TearDown() override {
    ::unsetenv("VOLMIRA_MQTT_PASSWORD");
    ::unsetenv("VOLMIRA_STATE");
    ::unsetenv("VOLMIRA_TEST_KEPT");
    ::unsetenv("PARENT_GROUP");
  }

  UniqueFd stray_;
};

struct EndCase {
  const char* name;
  std::string script;
  ExtraEnvironment extra;
  int exitStatus;
  int signal;
  std::string errorLine;
};

class CommandEndTest : public CommandRunnerTest, public testing::WithParamInterface<EndCase> {};

TEST_P(CommandEndTest, GivesItsStatusAndFirstErrorLine) {
  const EndCase& given = GetParam();
  CommandRunner runner;
  const CommandStart start = runner.Start("alarm", Shell(given.script), given.extra, kStart);
  ASSERT_EQ(start.outcome, CommandStart::Outcome::kStarted) << start.error;
  const std::optional<CommandEvent> end = EndOf(runner, "alarm");
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->key, "alarm");
  EXPECT_EQ(end->exitStatus, given.exitStatus);
  EXPECT_EQ(end->signal, given.signal);
  EXPECT_EQ(end->errorLine, given.errorLine);
}

const ExtraEnvironment kAlarmEnvironment = {{"VOLMIRA_ALARM", "hot tank"},
                                            {"VOLMIRA_STATE", "raised"},
                                            {"VOLMIRA_VALUE", "30.4"},
                                            {"VOLMIRA_UNIT", "°C"},
                                            {"VOLMIRA_TIME_UTC", "2026-12-18T11:00:00.000Z"}};

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandEndTest,
    testing::Values(
        EndCase{"exit_0", "exit 0", {}, 0, 0, ""},
        EndCase{
            "exit_3_with_two_lines", "echo boom >&2; echo second >&2; exit 3", {}, 3, 0, "boom"},
        EndCase{"line_without_newline", "printf 'no newline' >&2; exit 1", {}, 1, 0, "no newline"},
        EndCase{"long_line",
                "head -c 250 /dev/zero | tr '\\000' x >&2",
                {},
                0,
                0,
                std::string(200, 'x')},
        EndCase{"binary_bytes", "printf 'a\\001b\\377c\\tend\\n' >&2", {}, 0, 0, "a?b?c end"},
        // More than a pipe holds: the command must not block on it.
        EndCase{"much_more_than_a_pipe_holds",
                "echo first >&2; head -c 1000000 /dev/zero >&2; exit 4",
                {},
                4,
                0,
                "first"},
        EndCase{"its_own_signal", "echo dying >&2; kill -KILL $$", {}, -1, SIGKILL, "dying"},
        EndCase{"stdin_and_stdout_on_dev_null",
                "echo $(readlink /proc/$$/fd/0 /proc/$$/fd/1) >&2",
                {},
                0,
                0,
                "/dev/null /dev/null"},
        // ls's own descriptor on the folder it lists is the 3.
        EndCase{"no_descriptor_of_ours", "echo $(ls /proc/self/fd) >&2", {}, 0, 0, "0 1 2 3"},
        EndCase{"no_password", "echo \"${VOLMIRA_MQTT_PASSWORD-unset}\" >&2", {}, 0, 0, "unset"},
        EndCase{"no_password_even_asked_for",
                "echo \"${VOLMIRA_MQTT_PASSWORD-unset}\" >&2",
                {{"VOLMIRA_ALARM", "fan"}},
                0,
                0,
                "unset"},
        EndCase{"the_alarm_environment",
                "echo \"$VOLMIRA_ALARM|$VOLMIRA_STATE|$VOLMIRA_VALUE|$VOLMIRA_UNIT|"
                "$VOLMIRA_TIME_UTC|$(env | grep -c '^VOLMIRA_STATE=')\" >&2",
                kAlarmEnvironment, 0, 0, "hot tank|raised|30.4|°C|2026-12-18T11:00:00.000Z|1"},
        EndCase{"the_rest_of_ours", "echo \"$VOLMIRA_TEST_KEPT\" >&2", {}, 0, 0, "kept"},
        EndCase{"a_group_of_its_own",
                "g=$(cut -d' ' -f5 /proc/$$/stat); [ \"$g\" = $$ ] && [ \"$g\" != "
                "\"$PARENT_GROUP\" ] && echo own group >&2",
                {},
                0,
                0,
                "own group"}),
    [](const testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

// Signals as the recorder has them: its stop signals blocked (the signal
// thread takes them) and SIGPIPE ignored; a command must have none of that.
TEST_F(CommandRunnerTest, CommandBlocksAndIgnoresNoSignal) {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigset_t previousMask;
  ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &stop, &previousMask), 0);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previousPipe = {};
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &previousPipe), 0);

  std::optional<CommandEvent> end;
  {
    CommandRunner runner;
    const CommandStart start = runner.Start(
        "alarm", Shell("echo $(grep -E '^Sig(Blk|Ign)' /proc/$$/status) >&2"), {}, kStart);
    if (start.outcome == CommandStart::Outcome::kStarted) end = EndOf(runner, "alarm");
  }
  ::sigaction(SIGPIPE, &previousPipe, nullptr);
  ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->errorLine, "SigBlk: 0000000000000000 SigIgn: 0000000000000000");
}

// A program that ignores SIGCHLD has its children reaped by the kernel: the
// command has still ended, only how is not known, and its alarm may run it
// again.
TEST_F(CommandRunnerTest, CommandReapedByTheSystemHasEnded) {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction previous = {};
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &previous), 0);
  std::optional<CommandEvent> end;
  CommandStart again;
  {
    CommandRunner runner;
    const CommandStart start = runner.Start("fan", Shell("echo gone >&2; exit 3"), {}, kStart);
    if (start.outcome == CommandStart::Outcome::kStarted) end = EndOf(runner, "fan");
    again = runner.Start("fan", Shell("exit 0"), {}, kStart + seconds{1});
  }
  ::sigaction(SIGCHLD, &previous, nullptr);

  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exitStatus, -1);
  EXPECT_EQ(end->signal, 0);
  EXPECT_EQ(end->errorLine, "gone");
  EXPECT_EQ(again.outcome, CommandStart::Outcome::kStarted);
}

struct UnstartableCase {
  const char* name;
  std::vector<std::string> argv;
  ExtraEnvironment extra;
  int error;
};

class UnstartableTest : public CommandRunnerTest,
                        public testing::WithParamInterface<UnstartableCase> {};

TEST_P(UnstartableTest, SaysTheSystemsReasonAndHoldsNothing) {
  Folder folder;
  const std::string notExecutable = folder.File("not-executable");
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 0\n";
  ::chmod(notExecutable.c_str(), 0644);
  // A shell would run it; the kernel knows no such format.
  const std::string noInterpreterLine = folder.File("no-interpreter-line");
  std::ofstream(noInterpreterLine) << "exit 0\n";
  ::chmod(noInterpreterLine.c_str(), 0755);
  std::vector<std::string> argv = GetParam().argv;
  for (std::string& argument : argv) {
    if (argument == "@not-executable") argument = notExecutable;
    if (argument == "@no-interpreter-line") argument = noInterpreterLine;
  }

  CommandRunner runner;
  const CommandStart start = runner.Start("alarm", argv, GetParam().extra, kStart);
  EXPECT_EQ(start.outcome, CommandStart::Outcome::kCannotStart);
  EXPECT_EQ(start.error, GetParam().error);
  EXPECT_FALSE(runner.IsRunning("alarm"));
  EXPECT_TRUE(runner.Poll(kStart).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnstartableTest,
    testing::Values(
        UnstartableCase{"no_such_file", {"/nonexistent/notify", "hot"}, {}, ENOENT},
        UnstartableCase{"not_in_path", {"volmira-no-such-command"}, {}, ENOENT},
        UnstartableCase{"not_executable", {"@not-executable"}, {}, EACCES},
        UnstartableCase{"no_interpreter_line", {"@no-interpreter-line"}, {}, ENOEXEC},
        UnstartableCase{"a_folder", {"/tmp"}, {}, EACCES},
        UnstartableCase{"no_program", {}, {}, EINVAL},
        UnstartableCase{"nul_in_an_argument", {"/bin/sh", std::string("-c\0x", 4)}, {}, EINVAL},
        UnstartableCase{"equals_sign_in_a_name", {"/bin/true"}, {{"A=B", "c"}}, EINVAL}),
    [](const testing::TestParamInfo<UnstartableCase>& info) {
      return std::string(info.param.name);
    });

// Raises every 200 ms while the first command waits for the test's word:
// each finds it running, none is queued, and once it has ended the next
// raise starts it again.
TEST_F(CommandRunnerTest, OneCommandAtATimePerAlarm) {
  Folder folder;
  const std::string go = folder.File("go");
  const std::string runs = folder.File("runs");
  const std::string script =
      "echo run >> '" + runs + "'; while [ ! -e '" + go + "' ]; do sleep 0.01; done";
  CommandRunner runner;
  ASSERT_EQ(runner.Start("fan", Shell(script), {}, kStart).outcome,
            CommandStart::Outcome::kStarted);
  for (int raise = 1; raise <= 4; ++raise) {
    const Clock::time_point now = kStart + std::chrono::milliseconds{200 * raise};
    EXPECT_TRUE(runner.Poll(now).empty());
    EXPECT_EQ(runner.Start("fan", Shell(script), {}, now).outcome,
              CommandStart::Outcome::kStillRunning)
        << "raise " << raise;
  }
  // Another alarm's command is not held up by this one's.
  ASSERT_EQ(runner.Start("door", Shell("exit 0"), {}, kStart).outcome,
            CommandStart::Outcome::kStarted);

  std::ofstream(go) << "go\n";
  const std::optional<CommandEvent> end = EndOf(runner, "fan");
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->exitStatus, 0);
  ASSERT_EQ(runner.Start("fan", Shell(script), {}, kStart + seconds{1}).outcome,
            CommandStart::Outcome::kStarted);
  ASSERT_TRUE(EndOf(runner, "fan").has_value());
  std::ifstream log(runs);
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "run\nrun\n");
}

std::vector<CommandEvent::Kind> KindsOf(const std::vector<CommandEvent>& events) {
  std::vector<CommandEvent::Kind> kinds;
  kinds.reserve(events.size());
  for (const CommandEvent& event : events) kinds.push_back(event.kind);
  return kinds;
}

TEST_F(CommandRunnerTest, CommandThatStopsOnSigtermEndsByIt) {
  Folder folder;
  const std::string ready = folder.File("ready");
  CommandRunner runner;
  ASSERT_EQ(
      runner.Start("fan", Shell("echo $$ > '" + ready + "'; while :; do sleep 1; done"), {}, kStart)
          .outcome,
      CommandStart::Outcome::kStarted);
  ASSERT_TRUE(WaitForFile(ready));
  EXPECT_TRUE(runner.Poll(kStart + seconds{59}).empty());

  const std::vector<CommandEvent> atLimit = runner.Poll(kStart + seconds{60});
  ASSERT_EQ(atLimit.size(), 1U);
  EXPECT_EQ(atLimit[0].kind, CommandEvent::Kind::kTerminated);
  EXPECT_EQ(atLimit[0].runningFor, seconds{60});
  const std::vector<CommandEvent> after = EventsUntilEnd(runner, "fan", kStart + seconds{61});
  ASSERT_EQ(KindsOf(after), std::vector{CommandEvent::Kind::kEnded});
  EXPECT_EQ(after[0].signal, SIGTERM);
}

TEST_F(CommandRunnerTest, CommandThatIgnoresSigtermIsKilledFiveSecondsLater) {
  Folder folder;
  const std::string ready = folder.File("ready");
  CommandRunner runner;
  const std::string script = "trap '' TERM; echo $$ > '" + ready + "'; while :; do sleep 1; done";
  ASSERT_EQ(runner.Start("fan", Shell(script), {}, kStart).outcome,
            CommandStart::Outcome::kStarted);
  ASSERT_TRUE(WaitForFile(ready));

  using Kind = CommandEvent::Kind;
  const std::vector<CommandEvent> atLimit = runner.Poll(kStart + seconds{60});
  ASSERT_EQ(KindsOf(atLimit), std::vector{Kind::kTerminated});
  // It ignores SIGTERM, so it runs on until the grace is over, but not an
  // instant longer than the clock says.
  EXPECT_TRUE(runner.Poll(kStart + std::chrono::milliseconds{64'999}).empty());
  EXPECT_TRUE(runner.IsRunning("fan"));
  const std::vector<CommandEvent> atGrace = runner.Poll(kStart + seconds{65});
  ASSERT_EQ(KindsOf(atGrace), std::vector{Kind::kKilled});
  EXPECT_EQ(atGrace[0].runningFor, seconds{65});
  const std::vector<CommandEvent> after = EventsUntilEnd(runner, "fan", kStart + seconds{66});
  ASSERT_EQ(KindsOf(after), std::vector{Kind::kEnded});
  EXPECT_EQ(after[0].signal, SIGKILL);
}

// The runner going with commands running, each with a child of its own in
// its group: none is left running, and the ones we started are reaped.
struct LeftoverCase {
  const char* name;
  const char* trap;
};

class LeftoverTest : public CommandRunnerTest, public testing::WithParamInterface<LeftoverCase> {};

TEST_P(LeftoverTest, NothingIsLeftRunningAfterTheRunner) {
  Folder folder;
  std::vector<std::string> pidFiles;
  {
    CommandRunner runner;
    for (const char* key : {"fan", "door"}) {
      pidFiles.push_back(folder.File(key));
      const std::string script =
          std::string(GetParam().trap) + "sleep 300 & echo $$ $! > '" + pidFiles.back() + "'; wait";
      ASSERT_EQ(runner.Start(key, Shell(script), {}, kStart).outcome,
                CommandStart::Outcome::kStarted);
    }
    for (const std::string& file : pidFiles) ASSERT_TRUE(WaitForFile(file));
  }
  for (const std::string& file : pidFiles) {
    const std::vector<pid_t> pids = PidsIn(file);
    ASSERT_EQ(pids.size(), 2U);
    // Ours, reaped: no zombie left.
    const pid_t reaped = ::waitpid(pids[0], nullptr, WNOHANG);
    const int error = errno;
    EXPECT_EQ(reaped, -1);
    EXPECT_EQ(error, ECHILD);
    EXPECT_TRUE(HasStopped(pids[1])) << "its child " << pids[1];
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, LeftoverTest,
                         testing::Values(LeftoverCase{"stopping_on_sigterm", ""},
                                         LeftoverCase{"ignoring_sigterm", "trap '' TERM; "}),
                         [](const testing::TestParamInfo<LeftoverCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace volmira
