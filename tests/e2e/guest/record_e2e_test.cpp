// Runs inside the test machine, where udevd gives the board's node to group
// plugdev through packaging/69-volmira.rules: volmira-cli records as a user
// who is only in plugdev, as the recording service runs it, while the board is
// unplugged and plugged back in under it.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "exchange/board.h"
#include "foreign_device.h"
#include "simulator_process.h"

namespace volmira::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Debian's plugdev, as the image's /etc/group has it, and a user who is
// nothing else.
constexpr gid_t kPlugdevGid = 46;
constexpr uid_t kUserId = 1000;
constexpr gid_t kUserGroupId = 1000;

const char* const kFolder = "/tmp/recorder";
const char* const kRecording = "/tmp/recorder/run.csv";
const char* const kCliLog = "/tmp/cli.log";

// in1_raw, in1_volts, in2_raw, in2_volts of a run of the board playing 128
// and 179.
const char* const kBoardValues = "128,2.50980392156863,179,3.50980392156863";

std::string Slurp(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct Row {
  std::string line;
  std::string elapsed;
  std::string status;
  std::string values;  // in1_raw to in2_volts, as written
};

// The data rows written so far; a line still being written is left for later.
// Only the note, the last field, can hold a quoted comma.
std::vector<Row> RowsSoFar() {
  const std::string text = Slurp(kRecording);
  std::vector<Row> rows;
  std::size_t start = 0;
  bool header = true;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = text.substr(start, end - start);
    if (line.starts_with("#")) continue;
    if (header) {  // the column names
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (int i = 0; i < 8; ++i) {
      const std::size_t comma = line.find(',', from);
      if (comma == std::string::npos) throw std::runtime_error("short row: " + line);
      fields.push_back(line.substr(from, comma - from));
      from = comma + 1;
    }
    rows.push_back({line, fields[1], fields[2],
                    fields[4] + "," + fields[5] + "," + fields[6] + "," + fields[7]});
  }
  return rows;
}

int Count(const std::vector<Row>& rows, const std::string& status) {
  int count = 0;
  for (const Row& row : rows) count += row.status == status ? 1 : 0;
  return count;
}

// The board's node only becomes plugdev's once udevd has run the rule; the
// kernel makes it root's first.
void WaitForNodeOfPlugdev() {
  const std::string node = WaitForHidrawNode(kBoardVendorId, kBoardProductId);
  const auto deadline = Clock::now() + kStepBound;
  struct stat status {};
  while (::stat(node.c_str(), &status) != 0 || status.st_gid != kPlugdevGid) {
    if (Clock::now() > deadline) throw std::runtime_error(node + " never went to plugdev");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// volmira-cli with these arguments, as kUserId in kUserGroupId and plugdev
// alone, its output going to kCliLog.
pid_t StartCliAsPlugdevMember(std::vector<std::string> args) {
  args.insert(args.begin(), "/bin/volmira-cli");
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int log = ::open(kCliLog, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) throw std::runtime_error(std::string("cannot create ") + kCliLog);

  const pid_t pid = ::fork();
  if (pid == 0) {
    const gid_t groups[] = {kPlugdevGid};
    if (::dup2(log, STDOUT_FILENO) < 0 || ::dup2(log, STDERR_FILENO) < 0 ||
        ::setgroups(1, groups) != 0 || ::setgid(kUserGroupId) != 0 || ::setuid(kUserId) != 0 ||
        ::chdir(kFolder) != 0) {
      static const char kMessage[] = "cannot become the plugdev user\n";
      (void)!::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
      ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

// A recorder that a failed step left running does not outlive the test.
struct Reaped {
  pid_t pid;
  ~Reaped() {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
};

// Waits for the recorder's exit status, or kills it after `bound`.
int WaitForExit(pid_t pid, std::chrono::seconds bound) {
  const auto deadline = Clock::now() + bound;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Polls the recording until `enough` holds for the rows so far. False when
// the recorder exits first or after kStepBound.
template <typename Enough>
bool WaitForRows(pid_t recorder, Enough enough) {
  const auto deadline = Clock::now() + kStepBound;
  while (Clock::now() < deadline) {
    if (enough(RowsSoFar())) return true;
    siginfo_t exited{};
    if (::waitid(P_PID, static_cast<id_t>(recorder), &exited, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        exited.si_pid != 0) {
      return enough(RowsSoFar());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

TEST(RecordAsPlugdevMember, UnplugAndReplugKeepOneRowPerSlotAndRowsResume) {
  ASSERT_EQ(::mkdir(kFolder, 0700), 0) << std::strerror(errno);
  ASSERT_EQ(::chown(kFolder, kUserId, kUserGroupId), 0) << std::strerror(errno);
  SimulatorProcess board({"--in1", "128", "--in2", "179"});
  WaitForNodeOfPlugdev();

  const pid_t recorder = StartCliAsPlugdevMember(
      {"record", "--interval", "100ms", "--duration", "5s", "-o", kRecording});
  const Reaped reaped{recorder};
  // The board goes away once the recording shows it, and comes back once the
  // recording shows it gone, however slow the emulated machine is.
  const bool sawOk = WaitForRows(recorder, [](const auto& rows) { return Count(rows, "ok") >= 3; });
  if (sawOk) {
    board.Signal(SIGUSR1);
    board.WaitForLine("unplugged");
  }
  const bool sawNoBoard =
      sawOk && WaitForRows(recorder, [](const auto& rows) { return Count(rows, "no-board") >= 3; });
  if (sawNoBoard) {
    board.Signal(SIGUSR1);
    board.WaitForLine("plugged in");
  }
  const int exitStatus = WaitForExit(recorder, std::chrono::seconds(5) + kStepBound);
  const std::vector<Row> rows = RowsSoFar();
  std::cout << "[volmira-cli's output]\n"
            << Slurp(kCliLog) << "[" << kRecording << "]\n"
            << Slurp(kRecording) << std::flush;

  EXPECT_TRUE(sawOk) << "no ok rows before the unplug";
  EXPECT_TRUE(sawNoBoard) << "no no-board rows after the unplug";
  EXPECT_EQ(exitStatus, 0);

  // Slot k is due k × 100 ms after the start; late slots have their rows too.
  ASSERT_EQ(rows.size(), 50U);
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::string elapsed = std::to_string(k / 10) + "." + std::to_string(k % 10) + "00";
    EXPECT_EQ(rows[k].elapsed, elapsed) << "row " << k << ": " << rows[k].line;
  }

  std::size_t firstNoBoard = rows.size();
  std::size_t lastNoBoard = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].status == "ok") {
      EXPECT_EQ(rows[k].values, kBoardValues) << rows[k].line;
    }
    if (rows[k].status == "no-board") {
      firstNoBoard = std::min(firstNoBoard, k);
      lastNoBoard = k;
    }
  }
  ASSERT_LT(firstNoBoard, rows.size());
  bool okBefore = false;
  bool okAfter = false;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    if (rows[k].status != "ok") continue;
    okBefore = okBefore || k < firstNoBoard;
    okAfter = okAfter || k > lastNoBoard;
  }
  EXPECT_TRUE(okBefore);
  EXPECT_TRUE(okAfter) << "rows did not resume after the re-plug";
}

}  // namespace
}  // namespace volmira::e2e
