#pragma once

// volmira-cli recording in the test machine as a user who is only in plugdev,
// as the recording service runs it, and the rows it wrote read back.

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "simulator_process.h"

namespace volmira::e2e {

// Debian's plugdev, as the image's /etc/group has it, and a user who is
// nothing else.
inline constexpr gid_t kPlugdevGid = 46;
inline constexpr uid_t kUserId = 1000;
inline constexpr gid_t kUserGroupId = 1000;

inline constexpr const char* kFolder = "/tmp/recorder";
inline constexpr const char* kCliLog = "/tmp/cli.log";

// in1_raw, in1_volts, in2_raw, in2_volts of a run of the board playing 128
// and 179.
inline constexpr const char* kBoardValues = "128,2.50980392156863,179,3.50980392156863";

std::string Slurp(const std::string& path);

struct Row {
  std::string line;
  std::string elapsed;
  std::string status;
  std::string outputs;  // the output byte sent, as written
  std::string values;   // in1_raw to in2_volts, as written
  std::string note;     // unquoted
  std::string scaled;   // the values in the setup's units, when it has them
};

// The data rows written so far; a line still being written is left for later.
std::vector<Row> RowsSoFar(const std::string& recording);

// Rows of `status` from row `from` on.
int Count(const std::vector<Row>& rows, const std::string& status, std::size_t from = 0);

// The folder the recorder writes in, its user's. Throws std::runtime_error.
void MakeFolderForUser();

// The board's node only becomes plugdev's once udevd has run the rule; the
// kernel makes it root's first. Throws std::runtime_error.
void WaitForNodeOfPlugdev();

// volmira-cli with these arguments, as kUserId in kUserGroupId and plugdev
// alone, its output going to kCliLog.
pid_t StartCliAsPlugdevMember(std::vector<std::string> args);

// A child that a failed step left running does not outlive the test.
struct Reaped {
  pid_t pid;
  ~Reaped();
};

// Waits for the child's exit status, or kills it after `bound`.
int WaitForExit(pid_t pid, std::chrono::seconds bound);

// Polls the recording until `enough` holds for the rows so far. False when
// the recorder exits first or after kStepBound.
template <typename Enough>
bool WaitForRows(pid_t recorder, const std::string& recording, Enough enough) {
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (enough(RowsSoFar(recording))) return true;
    siginfo_t exited{};
    if (::waitid(P_PID, static_cast<id_t>(recorder), &exited, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        exited.si_pid != 0) {
      return enough(RowsSoFar(recording));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// What the recording showed of the one unplug the board went through.
struct UnplugSeen {
  bool okBefore = false;  // ok rows came before the board was pulled
  bool noBoard = false;   // then no-board rows, before it was plugged back
};

// The board goes away once the recording shows ok rows, and comes back once
// it shows the board gone, however slow the emulated machine is.
UnplugSeen UnplugAndReplugAsTheRecordingShows(SimulatorProcess& board, pid_t recorder,
                                              const std::string& recording);

}  // namespace volmira::e2e
