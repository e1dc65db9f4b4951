// SIGINT and SIGTERM as the request to stop: the real clock's sleep ends on
// them, and the real program ends its recording with a whole file and exit 0.

#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "cli/monotonic_clock.h"
#include "tests/cli/csv_lines.h"

namespace volmira::cli {
namespace {

using namespace std::chrono_literals;

class StopSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(StopSignalTest, EndsTheSleepOfTheRealClock) {
  MonotonicClock clock;
  EXPECT_FALSE(clock.StopRequested());
  const pthread_t sleeper = pthread_self();
  std::jthread signaller([sleeper, signal = GetParam()] {
    std::this_thread::sleep_for(50ms);
    pthread_kill(sleeper, signal);
  });
  // Were the signal lost, this would sleep out the hour and the test time out.
  EXPECT_FALSE(clock.SleepUntil(clock.Now() + 1h));
  EXPECT_TRUE(clock.StopRequested());
}

TEST_P(StopSignalTest, ProgramEndsItsRecordingWithAWholeFileAndExitZero) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // A board that matches nothing: a real board or the simulator attached
    // to this machine is never written to, and every slot gets a row.
    execl(VOLMIRA_CLI_PROGRAM, VOLMIRA_CLI_PROGRAM, "record", "--board",
          "/nonexistent/volmira-test-board", "--interval", "5ms", "-o", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (ReadCsv(path).rows.size() < 5) {
    const pid_t ended = waitpid(child, &status, WNOHANG);
    ASSERT_EQ(ended, 0) << "the recorder ended before it was asked to, status " << status;
    std::this_thread::sleep_for(5ms);
  }
  kill(child, GetParam());
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(text.back(), '\n');
  for (const auto& row : ReadCsv(path).rows) EXPECT_EQ(row.size(), 9U);
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalTest, ::testing::Values(SIGINT, SIGTERM),
                         [](const auto& info) {
                           return std::string(info.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
}  // namespace volmira::cli
