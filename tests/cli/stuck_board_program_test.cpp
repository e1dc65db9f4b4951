// The real program with a simulated board whose read hangs far longer than
// anyone waits: a stop signal ends `read` at once, with 128 + its number.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/cli/child_program.h"
#include "tests/cli/cli_program.h"

namespace volmira::cli {
namespace {

using namespace std::chrono_literals;

// The signals the main thread of `pid` blocks, as /proc shows them; none
// once it has gone.
std::optional<std::uint64_t> BlockedSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("SigBlk:")) return std::stoull(line.substr(7), nullptr, 16);
  }
  return std::nullopt;
}

// Waits until the program has blocked the stop signals, as it does first
// thing: a signal sent earlier would end it by the default action, and show
// nothing of the program's own handling.
bool WaitUntilStopSignalsBlocked(pid_t pid) {
  const std::uint64_t term = std::uint64_t{1} << (SIGTERM - 1);
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    const std::optional<std::uint64_t> blocked = BlockedSignals(pid);
    if (!blocked) return false;
    if ((*blocked & term) != 0) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

class StuckBoardProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    std::ofstream(playFile_) << "stuck 60s\n";
  }

  std::string Path(const char* name) const {
    return dir_.filePath(QString::fromUtf8(name)).toStdString();
  }

  QTemporaryDir dir_;
  const std::string playFile_ = Path("stuck.txt");
};

TEST_F(StuckBoardProgramTest, ReadEndsAtAStopSignalWith128PlusItsNumber) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    const pid_t reader = StartShell("exec " + Quoted(CliProgram()) +
                                    " read --board sim:play=" + Quoted(playFile_) + " 2>/dev/null");
    ASSERT_NE(reader, -1);
    ASSERT_TRUE(WaitUntilStopSignalsBlocked(reader)) << "signal " << signal;
    // Most often in the hanging read by now; earlier, the signal is pending
    // until the program reads it, as it does from the listing on.
    std::this_thread::sleep_for(300ms);
    ::kill(reader, signal);
    // A bound for "did not wait for the hang": the read hangs a minute.
    EXPECT_EQ(ExitStatusWithin(reader, 10s), 128 + signal) << "signal " << signal;
  }
}

}  // namespace
}  // namespace volmira::cli
