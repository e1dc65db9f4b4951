// The real program with a simulated board whose read hangs far longer than
// anyone waits: a stop signal ends `read` at once, with 128 + its number, and
// `record` after its file is whole, without waiting for the call either.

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
#include "tests/support/recording_csv.h"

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
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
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
  // The run gives up on the board after its 200 ms bound, and the program
  // ends with 1 then: a signal this test could only send later shows
  // nothing, and the read is tried again. A signal that comes before the
  // program reads the signals waits for it to begin to, as it does from the
  // listing on.
  constexpr int kTries = 5;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    bool shown = false;
    for (int attempt = 0; attempt < kTries && !shown; ++attempt) {
      const pid_t reader = StartShell("exec " + Quoted(CliProgram()) + " read --board sim:play=" +
                                      Quoted(playFile_) + " 2>/dev/null");
      ASSERT_NE(reader, -1);
      ASSERT_TRUE(WaitUntilStopSignalsBlocked(reader)) << "signal " << signal;
      ::kill(reader, signal);
      // A bound for "did not wait for the hang": the call hangs a minute.
      const std::optional<int> status = ExitStatusWithin(reader, std::chrono::seconds(10));
      ASSERT_TRUE(status.has_value()) << "signal " << signal << ": still running";
      if (*status == 1) continue;  // the run ended before the signal came
      EXPECT_EQ(*status, 128 + signal) << "signal " << signal;
      shown = true;
    }
    EXPECT_TRUE(shown) << "signal " << signal << ": every read ended before its signal";
  }
}

TEST_F(StuckBoardProgramTest, RecordEndsAtAStopSignalWithItsFileWholeAndNoWaitForTheCall) {
  const std::string path = Path("stuck.csv");
  const pid_t recorder =
      StartShell("exec " + Quoted(CliProgram()) + " record --board sim:play=" + Quoted(playFile_) +
                 " --interval 500ms -o " + Quoted(path) + " 2>/dev/null");
  ASSERT_NE(recorder, -1);
  // The first run leaves the call hanging, the next ones find the board stuck.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (test::ReadCsv(path).rows.size() < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(10ms);
  }
  ::kill(recorder, SIGTERM);
  // The recording ends as asked, exit 0; the call would hold it a minute.
  EXPECT_EQ(ExitStatusWithin(recorder, std::chrono::seconds(10)), 0);
  EXPECT_EQ(test::BrokenRows(path), "");
  const test::CsvFile file = test::ReadCsv(path);
  ASSERT_GE(file.rows.size(), 2U);
  for (const auto& row : file.rows) EXPECT_EQ(row.at(2), "stuck") << file.lines.front();
}

}  // namespace
}  // namespace volmira::cli
