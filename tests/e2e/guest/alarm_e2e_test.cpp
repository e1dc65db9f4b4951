// Runs inside the test machine: volmira-cli records with a setup whose alarms
// switch the board's outputs and watch the board itself, the board played by
// the simulator through the kernel's HID stack.

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "cli_recording.h"
#include "simulator_process.h"

namespace volmira::e2e {
namespace {

// A setup the recorder's user can read.
std::string WriteSetup(const std::string& name, std::string_view text) {
  std::string path = "/tmp/" + name + ".toml";
  std::ofstream file(path);
  file << text;
  file.close();
  if (!file) throw std::runtime_error("cannot write " + path);
  return path;
}

// No rows of an earlier run of the test in the way.
std::string FreshRecording(const std::string& name) {
  MakeFolderForUser();
  std::string path = std::string(kFolder) + "/" + name + ".csv";
  std::filesystem::remove(path);
  return path;
}

void ShowRecording(const std::string& recording) {
  std::cout << "[volmira-cli's output]\n"
            << Slurp(kCliLog) << "[" << recording << "]\n"
            << Slurp(recording) << std::flush;
}

// "output 5: 01 00 00 00 00 00 00 00  outputs 1-4: on off off off" gives
// "on off off off"; every line that is not an output report is left out.
std::vector<std::string> OutputsOf(const std::vector<std::string>& lines) {
  constexpr std::string_view kOutputs = "outputs 1-4: ";
  std::vector<std::string> outputs;
  for (const std::string& line : lines) {
    const std::size_t at = line.find(kOutputs);
    if (line.starts_with("output ") && at != std::string::npos) {
      outputs.push_back(line.substr(at + kOutputs.size()));
    }
  }
  return outputs;
}

// "12.300" as 12300.
long long Milliseconds(const std::string& elapsed) {
  const std::size_t point = elapsed.find('.');
  if (point == std::string::npos || elapsed.size() != point + 4) {
    throw std::runtime_error("an elapsed_s of other than three decimals: " + elapsed);
  }
  return std::stoll(elapsed.substr(0, point)) * 1000 + std::stoll(elapsed.substr(point + 1));
}

std::size_t FindNote(const std::vector<Row>& rows, const std::string& note) {
  std::size_t k = 0;
  while (k < rows.size() && rows[k].note != note) ++k;
  return k;
}

int CountNotesWith(const std::vector<Row>& rows, std::string_view text) {
  int count = 0;
  for (const Row& row : rows) count += row.note.find(text) != std::string::npos ? 1 : 0;
  return count;
}

// Where the unbroken stretch of rows that `holds` for and that ends at row
// `last` begins.
template <typename Holds>
std::size_t StretchStart(const std::vector<Row>& rows, std::size_t last, Holds holds) {
  std::size_t first = last;
  while (first > 0 && holds(rows[first - 1])) --first;
  return first;
}

// Row `at` is the first of rows `first`... whose elapsed_s is 2 s past that of
// row `first`.
void ExpectEndsTwoSeconds(const std::vector<Row>& rows, std::size_t first, std::size_t at) {
  ASSERT_LT(first, at) << "at once, on " << rows[at].line;
  const long long from = Milliseconds(rows[first].elapsed);
  EXPECT_GE(Milliseconds(rows[at].elapsed) - from, 2000) << rows[at].line;
  EXPECT_LT(Milliseconds(rows[at - 1].elapsed) - from, 2000) << rows[at - 1].line;
}

TEST(RecordWithAlarms, OutputsOfARaiseReachTheBoardInTheVeryNextRun) {
  const std::string recording = FreshRecording("hot");
  const std::string setup = WriteSetup("hot", R"([[alarm]]
name = "Hot"
input = 1
above = 3
clear_below = 2.5
outputs = { out1 = 1 }
[alarm.cleared]
outputs = { out1 = 0 }
)");
  // 204 is 4 V, above the level from the first row on.
  SimulatorProcess board({"--in1", "204", "--in2", "179"});
  WaitForNodeOfPlugdev();

  // All outputs off but for what the alarm switches.
  const pid_t recorder = StartCliAsPlugdevMember(
      {"record", "--interval", "100ms", "--outputs", "0,0,0,0", "--setup", setup, "-o", recording});
  const Reaped reaped{recorder};
  const bool recorded =
      WaitForRows(recorder, recording, [](const auto& rows) { return Count(rows, "ok") >= 3; });
  ::kill(recorder, SIGTERM);
  const int exitStatus = WaitForExit(recorder, kStepBound);
  const std::vector<Row> rows = RowsSoFar(recording);
  ShowRecording(recording);
  ASSERT_TRUE(recorded) << "fewer than 3 ok rows";
  EXPECT_EQ(exitStatus, 0);

  // The first ok row has the board's first answer, and the alarm is raised
  // on it; the next ok row is the next run's.
  std::size_t raised = 0;
  while (rows[raised].status != "ok") ++raised;
  EXPECT_EQ(rows[raised].note, "alarm Hot raised: in1 4 V above 3; out1 1") << rows[raised].line;
  EXPECT_EQ(rows[raised].outputs, "00") << rows[raised].line;
  std::size_t next = raised + 1;
  while (rows[next].status != "ok") ++next;
  EXPECT_EQ(rows[next].outputs, "01") << rows[next].line;
  EXPECT_EQ(CountNotesWith(rows, "alarm"), 1);

  // Each run writes the all-zero report, then the output byte twice, and
  // gets one input report.
  const std::vector<std::string> firstRun = board.LinesUpTo("input 1:");
  const std::vector<std::string> nextRun = board.LinesUpTo("input 2:");
  EXPECT_EQ(OutputsOf(firstRun),
            (std::vector<std::string>{"off off off off", "off off off off", "off off off off"}));
  EXPECT_EQ(OutputsOf(nextRun),
            (std::vector<std::string>{"off off off off", "on off off off", "on off off off"}));
}

TEST(RecordWithAlarms, LostBoardIsRaisedAndClearedOnceItsForHasPassed) {
  const std::string recording = FreshRecording("gone");
  const std::string setup = WriteSetup("gone", R"([[alarm]]
name = "Gone"
board = "lost"
for = "2s"
)");
  const std::string raisedNote = "alarm Gone raised: board lost (no-board)";
  const std::string clearedNote = "alarm Gone cleared: board ok";
  SimulatorProcess board({"--in1", "128", "--in2", "179"});
  WaitForNodeOfPlugdev();

  const pid_t recorder =
      StartCliAsPlugdevMember({"record", "--interval", "100ms", "--setup", setup, "-o", recording});
  const Reaped reaped{recorder};
  bool shown =
      WaitForRows(recorder, recording, [](const auto& rows) { return Count(rows, "ok") >= 3; });
  // Gone until the alarm says so, however slow the machine is, and back
  // until it has cleared.
  if (shown) {
    board.Signal(SIGUSR1);
    board.WaitForLine("unplugged");
    shown = WaitForRows(recorder, recording, [&raisedNote](const auto& rows) {
      return FindNote(rows, raisedNote) < rows.size();
    });
  }
  if (shown) {
    board.Signal(SIGUSR1);
    board.WaitForLine("plugged in");
    shown = WaitForRows(recorder, recording, [&clearedNote](const auto& rows) {
      return FindNote(rows, clearedNote) < rows.size();
    });
  }
  ::kill(recorder, SIGTERM);
  const int exitStatus = WaitForExit(recorder, kStepBound);
  const std::vector<Row> rows = RowsSoFar(recording);
  ShowRecording(recording);
  ASSERT_TRUE(shown) << "the alarm was not raised and cleared";
  EXPECT_EQ(exitStatus, 0);
  EXPECT_EQ(CountNotesWith(rows, "alarm"), 2);

  // Raised on the row that ends 2 s of rows without the board, cleared on
  // the one that ends 2 s of ok rows after it: `for` counts both ways.
  const std::size_t raised = FindNote(rows, raisedNote);
  const std::size_t cleared = FindNote(rows, clearedNote);
  ASSERT_LT(raised, cleared);
  EXPECT_EQ(rows[raised].status, "no-board") << rows[raised].line;
  EXPECT_EQ(rows[cleared].status, "ok") << rows[cleared].line;
  const std::size_t lost = StretchStart(rows, raised, [](const Row& row) {
    return row.status == "no-board" || row.status == "no-answer";
  });
  const std::size_t back =
      StretchStart(rows, cleared, [](const Row& row) { return row.status == "ok"; });
  std::cout << "board lost from row " << lost << ", raised on row " << raised
            << "; ok again from row " << back << ", cleared on row " << cleared << '\n';
  ExpectEndsTwoSeconds(rows, lost, raised);
  ExpectEndsTwoSeconds(rows, back, cleared);
  for (std::size_t k = raised; k < back; ++k) EXPECT_NE(rows[k].status, "ok") << rows[k].line;
}

}  // namespace
}  // namespace volmira::e2e
