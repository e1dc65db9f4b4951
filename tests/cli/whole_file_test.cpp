// The real program keeps its files whole: killed at any moment it leaves a
// file that both the chart's reader and Python's csv take, every complete
// row kept; a second recorder sent to the same file by the shell is refused
// while the first goes on, its head written again after the shell emptied
// the file; a file emptied at any moment of a slow write starts with its
// head again; and a disk that cannot sync ends the recording at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "recording/csv_reader.h"
#include "tests/cli/child_program.h"
#include "tests/cli/cli_program.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;
using volmira::test::ReadText;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A board that matches nothing, so that every slot gets a row at once.
constexpr const char* kNoBoard = "/nonexistent/volmira-test-board";

std::string RecordCommand(const char* interval) {
  return "exec " + Quoted(CliProgram()) + " record --board " + kNoBoard + " --interval " + interval;
}

// Runs the program over a disk that fails or is slow as the environment
// `faults` asks (tests/support/disk_faults.cpp).
std::string OverFaultyDisk(const std::string& faults, const std::string& command) {
  const std::string library =
      (QCoreApplication::applicationDirPath() + QStringLiteral("/" VOLMIRA_DISK_FAULTS_FROM_TEST))
          .toStdString();
  // Under AddressSanitizer its runtime would otherwise refuse to come second.
  return "LD_PRELOAD=" + Quoted(library) + " " + faults +
         " ASAN_OPTIONS=\"${ASAN_OPTIONS}:verify_asan_link_order=0\" " + command;
}

// Complete rows: lines after the header that end with their line break.
std::size_t CompleteRows(const std::string& text) {
  std::size_t rows = 0;
  bool header = false;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       begin = end + 1, end = text.find('\n', begin)) {
    if (text[begin] == '#') continue;
    if (header) ++rows;
    header = true;
  }
  return rows;
}

TEST(WholeFileTest, KilledAtAnyMomentLeavesEveryCompleteRowReadable) {
  QTemporaryDir dir;
  std::mt19937 random(20261216);
  std::uniform_int_distribution<int> moment(0, 150);
  constexpr int kKills = 200;
  int withRows = 0;
  for (int kill = 0; kill < kKills; ++kill) {
    const std::string path = dir.filePath(QString("run-%1.csv").arg(kill)).toStdString();
    const pid_t recorder = StartShell(RecordCommand("5ms") + " -o " + Quoted(path));
    ASSERT_NE(recorder, -1);
    // Half the kills count from the program's start, so some come before the
    // file or its head; the other half from its header, so that on a machine
    // slow to start programs most files still hold rows when killed.
    if (kill % 2 == 1) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (ReadText(path).find("\ntime_utc,") == std::string::npos &&
             std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(1ms);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
    ::kill(recorder, SIGKILL);
    ASSERT_EQ(ExitStatus(recorder), 128 + SIGKILL);
    if (!fs::exists(path)) continue;  // killed before it made the file

    const std::string text = ReadText(path);
    if (CompleteRows(text) > 0) ++withRows;
    try {
      const RecordingRead read = ReadRecording(path);
      EXPECT_EQ(read.rows.size(), CompleteRows(text)) << path;
    } catch (const RecordingReadError& error) {
      ADD_FAILURE() << path << ": " << error.Error().Message() << "\n" << text;
    }
  }
  // Files with rows are what this test is about: a run whose kills all came
  // before the first row has shown nothing.
  EXPECT_GE(withRows, 80) << "of " << kKills << " files, " << withRows << " held a complete row";
  // Python's csv reads every file, and finds the same complete rows in each.
  const std::string script =
      "import csv, pathlib, sys\n"
      "for path in sorted(pathlib.Path(sys.argv[1]).glob('run-*.csv')):\n"
      "    text = path.read_text()\n"
      "    whole = text[:text.rfind('\\n') + 1]\n"
      "    rows = [r for r in csv.reader(whole.splitlines()) if r and not r[0].startswith('#')]\n"
      "    assert all(len(r) == 9 for r in rows), path\n"
      "    list(csv.reader(text.splitlines()))\n"
      "print('read')\n";
  const std::string scriptPath = dir.filePath(QStringLiteral("check.py")).toStdString();
  { std::ofstream(scriptPath) << script; }
  const std::string command =
      "python3 " + Quoted(scriptPath) + " " + Quoted(dir.path().toStdString());
  FILE* python = ::popen(command.c_str(), "r");
  ASSERT_NE(python, nullptr);
  char said[16] = {};
  const bool answered = std::fgets(said, sizeof said, python) != nullptr;
  EXPECT_EQ(::pclose(python), 0);
  EXPECT_TRUE(answered && std::string(said) == "read\n") << said;
}

TEST(WholeFileTest, ASecondRecorderSentToTheSameFileIsRefused) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const std::string errors = dir.filePath(QStringLiteral("second.txt")).toStdString();
  const pid_t first = StartShell(RecordCommand("10ms") + " > " + Quoted(path));
  ASSERT_NE(first, -1);
  while (ReadCsv(path).rows.size() < 3) std::this_thread::sleep_for(5ms);

  // The shell empties the file before the second program even starts.
  const pid_t second =
      StartShell(RecordCommand("10ms") + " > " + Quoted(path) + " 2> " + Quoted(errors));
  EXPECT_EQ(ExitStatus(second), 1);
  EXPECT_NE(ReadText(errors).find("Cannot record to standard output (" + path +
                                  "): another recorder is writing to it"),
            std::string::npos)
      << ReadText(errors);

  // The first goes on, its head written again before its next rows.
  while (ReadCsv(path).rows.size() < 3) std::this_thread::sleep_for(5ms);
  ::kill(first, SIGTERM);
  EXPECT_EQ(ExitStatus(first), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_TRUE(text.starts_with("# the file was emptied while recording")) << text;
  EXPECT_GE(ReadRecording(path).rows.size(), 3U);
}

// The shell's `>` or copytruncate may empty the file at any moment, also
// while a row is on its way to the disk: whatever the moment, once the next
// rows are there the file starts with the notice and the head.
TEST(WholeFileTest, AFileEmptiedAtAnyMomentOfASlowWriteStartsWithItsHeadAgain) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const pid_t recorder = StartShell(OverFaultyDisk(
      "VOLMIRA_TEST_WRITE_DELAY_US=3000",
      "exec " + Quoted(CliProgram()) + " record --board sim: --interval 10ms -o " + Quoted(path)));
  ASSERT_NE(recorder, -1);
  while (ReadCsv(path).rows.size() < 3) std::this_thread::sleep_for(5ms);

  std::mt19937 random(20261218);
  std::uniform_int_distribution<int> moment(0, 13000);
  constexpr int kEmptyings = 30;
  int headless = 0;
  for (int emptying = 0; emptying < kEmptyings; ++emptying) {
    std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
    ASSERT_EQ(::truncate(path.c_str(), 0), 0);
    // Rows found at the start for a moment are written again behind the
    // head by the same append: what counts is the file once two rows follow
    // the header, or the lack of one for seconds.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (CsvFile file = ReadCsv(path);
         !(file.header.starts_with("time_utc,") && file.rows.size() >= 2) &&
         std::chrono::steady_clock::now() < end;
         file = ReadCsv(path)) {
      std::this_thread::sleep_for(2ms);
    }
    const std::string text = ReadText(path);
    if (!text.starts_with("# the file was emptied while recording")) {
      ++headless;
      ADD_FAILURE() << "emptying " << emptying << " left:\n" << text.substr(0, 400);
    }
  }
  ::kill(recorder, SIGTERM);
  EXPECT_EQ(ExitStatus(recorder), 0);
  EXPECT_EQ(headless, 0);
  EXPECT_GE(ReadRecording(path).rows.size(), 2U);
}

// A disk that takes the rows but cannot sync them (EIO) is said at the first
// row after the first sync, not at the end of a long recording, and the
// rows taken so far stay.
TEST(WholeFileTest, ASyncThatFailsEndsTheRecordingAtOnce) {
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const std::string errors = dir.filePath(QStringLiteral("errors.txt")).toStdString();
  const pid_t recorder =
      StartShell(OverFaultyDisk("VOLMIRA_TEST_SYNC_ERRNO=5",
                                "exec " + Quoted(CliProgram()) +
                                    " record --board sim: --interval 100ms --duration 10min -o " +
                                    Quoted(path) + " 2> " + Quoted(errors)));
  ASSERT_NE(recorder, -1);
  // The first sync comes 10 s after the first row; a minute is far more
  // than a busy machine needs, and far less than the ten asked for.
  const std::optional<int> status = ExitStatusWithin(recorder, std::chrono::seconds(60));
  ASSERT_TRUE(status.has_value()) << "still recording a minute after its sync failed";
  EXPECT_EQ(*status, 1);
  EXPECT_NE(ReadText(errors).find("Recording to " + path +
                                  " stopped: it could not be saved to disk: Input/output error"),
            std::string::npos)
      << ReadText(errors);
  EXPECT_GE(ReadRecording(path).rows.size(), 50U);
}

}  // namespace
}  // namespace volmira::cli
