// SIGINT, SIGTERM and SIGHUP as the request to stop: the real clock's wait
// ends on the first, a second one ends the program at once, and the real
// program ends its recording with a whole file and exit 0, waking about once
// per slot while it waits.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "cli/linux/system_record_clock.h"
#include "tests/cli/cli_program.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::ReadCsv;
using volmira::test::ReadText;

using namespace std::chrono_literals;

// A board that matches nothing: a real board or the simulator attached to
// this machine is never written to, and every slot gets a row.
constexpr const char* kNoBoard = "/nonexistent/volmira-test-board";

class StopSignalTest : public ::testing::TestWithParam<int> {};

// In a child of its own, so that the blocked signals and the exit stay there.
TEST_P(StopSignalTest, FirstEndsTheWaitSecondEndsTheProgramAtOnce) {
  const int signal = GetParam();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    BlockStopSignals();
    SystemRecordClock clock;
    char said = 'r';
    static_cast<void>(::write(ready[1], &said, 1));
    // Were the signal lost, this would sleep out the hour.
    said = !clock.SleepUntil(clock.Now() + 1h) && clock.StopRequested() ? 's' : 'x';
    static_cast<void>(::write(ready[1], &said, 1));
    // A run or a final sync that takes long; only the second signal ends it.
    std::this_thread::sleep_for(60s);
    _exit(0);
  }
  char heard = 0;
  ASSERT_EQ(::read(ready[0], &heard, 1), 1);
  EXPECT_EQ(heard, 'r');
  ::kill(child, signal);
  ASSERT_EQ(::read(ready[0], &heard, 1), 1);
  EXPECT_EQ(heard, 's');
  ::kill(child, signal);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
  ::close(ready[0]);
  ::close(ready[1]);
}

pid_t StartRecorder(const std::string& path, const char* interval) {
  const std::string program = CliProgram();
  const pid_t child = fork();
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "record", "--board", kNoBoard, "--interval", interval,
          "-o", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Waits for `rows` rows, failing at once if the recorder ends meanwhile.
void WaitForRows(pid_t recorder, const std::string& path, std::size_t rows) {
  int status = 0;
  while (ReadCsv(path).rows.size() < rows) {
    const pid_t ended = waitpid(recorder, &status, WNOHANG);
    ASSERT_EQ(ended, 0) << "the recorder ended before it was asked to, status " << status;
    std::this_thread::sleep_for(5ms);
  }
}

TEST_P(StopSignalTest, ProgramEndsItsRecordingWithAWholeFileAndExitZero) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const pid_t child = StartRecorder(path, "5ms");
  ASSERT_NE(child, -1);
  WaitForRows(child, path, 5);
  kill(child, GetParam());
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(text.back(), '\n');
  for (const auto& row : ReadCsv(path).rows) {
    EXPECT_EQ(row.size(), 9U);
    // Never a board's row; a busy machine may make a 5 ms slot late.
    EXPECT_TRUE(row[2] == "no-board" || row[2] == "late") << row[2];
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) {
                           switch (info.param) {
                             case SIGINT:
                               return std::string("Interrupt");
                             case SIGTERM:
                               return std::string("Terminate");
                             default:
                               return std::string("HangUp");
                           }
                         });

// Voluntary context switches of every thread of a process so far: each is
// a wake-up after a wait.
long WakeUps(pid_t process) {
  long total = 0;
  const std::filesystem::path tasks = "/proc/" + std::to_string(process) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.starts_with("voluntary_ctxt_switches:")) {
        total += std::strtol(line.c_str() + line.find(':') + 1, nullptr, 10);
      }
    }
  }
  return total;
}

// An idle recorder waits for its next slot in one wait: no naps to look at a
// flag. Counted, not timed: the wake-ups of all its threads over ten slots.
TEST(RecorderWakeUpsTest, AnIdleRecorderWakesAboutOncePerSlot) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's own thread wakes every 100 ms in the recorder";
#endif
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("idle.csv")).toStdString();
  const pid_t child = StartRecorder(path, "500ms");
  ASSERT_NE(child, -1);
  WaitForRows(child, path, 2);
  const std::size_t rowsBefore = ReadCsv(path).rows.size();
  const long before = WakeUps(child);
  WaitForRows(child, path, rowsBefore + 10);
  const long after = WakeUps(child);
  const std::size_t slotCount = ReadCsv(path).rows.size() - rowsBefore;
  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Two per slot at most, and a few for the sync thread's rounds.
  EXPECT_LE(after - before, static_cast<long>(2 * slotCount + 4)) << slotCount << " slots";
}

}  // namespace
}  // namespace volmira::cli
