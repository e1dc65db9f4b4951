// volmira-cli record with a setup's alarms, on a board it plays itself: the
// notes each row gets, the outputs an alarm switches in the runs after it
// (as the board's log shows them), and a command that outlasts many raises
// while the schedule goes on.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/cli/child_program.h"
#include "tests/cli/cli_program.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;
using volmira::test::ReadText;

// With a setup, the inputs' values follow the note.
constexpr std::size_t kNote = 8;

// A row's status, outputs and note.
std::string StatusOutputsNote(const std::vector<std::string>& row) {
  return row.at(2) + "," + row.at(3) + "," + row.at(kNote);
}

class AlarmRecordTest : public ::testing::Test {
 protected:
  AlarmRecordTest() {
    environment_.makeBackend = [this] { return std::make_unique<sim::SimulatedBackend>(bus_); };
    environment_.makeClock = [] { return std::make_unique<test::FakeRecordClock>(); };
    environment_.out = &out_;
    environment_.err = &err_;
  }

  int Run(const std::vector<std::string>& arguments) {
    QStringList list{QStringLiteral("volmira-cli")};
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return RunCli(list, environment_);
  }

  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }

  std::string Write(const char* name, const std::string& text) const {
    std::ofstream(Path(name)) << text;
    return Path(name);
  }

  std::shared_ptr<sim::SimulatedBus> bus_ = std::make_shared<sim::SimulatedBus>();
  CliEnvironment environment_;
  std::ostringstream out_;
  std::ostringstream err_;
  QTemporaryDir dir_;
};

// Fan switches out1 on above 3 V and off below 2 V; out3 is the user's.
const char* const kFanSetup = R"([[alarm]]
name = "Fan"
input = 1
above = 3
clear_below = 2
outputs = { out1 = 1 }
[alarm.cleared]
outputs = { out1 = 0 }
notify = true
)";

TEST_F(AlarmRecordTest, AnAlarmsOutputsGoOutFromTheNextRunAndItsNotesAreInItsRow) {
  const std::string setup = Write("fan.toml", kFanSetup);
  const std::string play = Write("runs.txt", "100,0\n200,0\n200,0\n50,0\nno-board\n50,0\n200,0\n");
  const std::string log = Write("sent.log", "");
  const std::string file = Path("run.csv");
  ASSERT_EQ(Run({"record", "--setup", setup, "--board", "sim:play=" + play + ",log=" + log,
                 "--outputs", "0,0,1,0", "--count", "7", "-o", file}),
            0)
      << err_.str();

  const CsvFile csv = ReadCsv(file);
  std::vector<std::string> rows;
  for (const auto& row : csv.rows) rows.push_back(StatusOutputsNote(row));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "ok,04,",
                      "ok,04,alarm Fan raised: in1 3.92156862745098 V above 3; out1 1",
                      "ok,05,",
                      "ok,05,alarm Fan cleared: in1 0.980392156862745 V below 2; out1 0",
                      "no-board,,cannot open sim: No such device",
                      "ok,04,",
                      "ok,04,alarm Fan raised: in1 3.92156862745098 V above 3; out1 1",
                  }));
  // What each run that reached the board sent: out3 from the command line
  // throughout, out1 from the run after each raise until the run after the
  // clear.
  EXPECT_EQ(ReadText(log), "04\n04\n05\n05\n04\n04\n");
  // notify said once, before the recording's own lines.
  EXPECT_EQ(err_.str(),
            "volmira-cli: notify is for the window; volmira-cli ignores it\n"
            "volmira-cli: the board is gone (cannot open sim: No such device); rows say no-board "
            "until it comes back\n"
            "volmira-cli: the board is back; rows follow its runs again\n");
}

// The real program on the real clock, in 100 ms slots, a raise every 200 ms
// whose command sleeps 5 s: the first starts it, every later one finds it
// still running, and none waits for it. How late slots come is for the
// benchmarks to measure; late rows, which a loaded machine may make, are
// left out of the notes, as the play file moves on by runs.
TEST_F(AlarmRecordTest, ACommandThatOutlastsTheRaisesIsNotedStillRunningAndHoldsNothingUp) {
  const std::string setup = Write("sleep.toml", R"([[alarm]]
name = "Slow"
input = 1
above = 3
clear_below = 2
command = ["sleep", "5"]
)");
  const std::string play = Write("runs.txt", "200,0\n0,0\n");
  const std::string file = Path("run.csv");
  const pid_t child =
      StartShell("exec " + Quoted(CliProgram()) + " record --setup " + Quoted(setup) + " --board " +
                 Quoted("sim:play=" + play) + " --interval 100ms --count 12 -o " + Quoted(file));
  ASSERT_NE(child, -1);
  // Its 1.2 s, and the command stopped at exit: far within the bound.
  EXPECT_EQ(ExitStatusWithin(child, std::chrono::seconds{60}), std::optional<int>{0});

  const std::string raised = "alarm Slow raised: in1 3.92156862745098 V above 3";
  const std::string cleared = "alarm Slow cleared: in1 0 V below 2";
  const std::string stillRunning = raised + "; alarm Slow command: still running";
  std::vector<std::string> notes;
  for (const auto& row : ReadCsv(file).rows) {
    if (row.at(2) != "late") notes.push_back(row.at(kNote));
  }
  const std::vector<std::string> expected = {raised,       cleared, stillRunning, cleared,
                                             stillRunning, cleared, stillRunning, cleared,
                                             stillRunning, cleared, stillRunning, cleared};
  ASSERT_LE(notes.size(), expected.size());
  EXPECT_EQ(notes, std::vector<std::string>(expected.begin(), expected.begin() + notes.size()));
}

// Asked twice to stop, the program goes at once, and a command that would
// outlive the wait for it (it ignores SIGTERM) goes with it.
TEST_F(AlarmRecordTest, ASecondStopSignalEndsTheCommandsWithTheProgram) {
  const std::string pidFile = Path("command.pid");
  const std::string setup = Write("stubborn.toml", R"([[alarm]]
name = "Stubborn"
input = 1
above = 3
clear_below = 2
command = ["sh", "-c", "trap '' TERM; echo $$ > \"$0\"; exec sleep 60", ")" +
                                                       pidFile + "\"]\n");
  const pid_t child =
      StartShell("exec " + Quoted(CliProgram()) + " record --setup " + Quoted(setup) +
                 " --board sim:in1=200 --interval 100ms -o " + Quoted(Path("run.csv")));
  ASSERT_NE(child, -1);
  pid_t command = 0;
  const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds{60};
  while (command == 0 && std::chrono::steady_clock::now() < patience) {
    std::ifstream(pidFile) >> command;
    std::this_thread::sleep_for(std::chrono::milliseconds{20});
  }
  ASSERT_GT(command, 0) << "the command did not start";

  ::kill(child, SIGTERM);
  ::kill(child, SIGINT);
  const std::optional<int> status = ExitStatusWithin(child, std::chrono::seconds{60});
  ASSERT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM) << status.value_or(-1);
  // Gone, or dead and waiting for whoever took it in to reap it.
  const std::string stat = "/proc/" + std::to_string(command) + "/stat";
  bool gone = false;
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds{30};
  while (!gone && std::chrono::steady_clock::now() < bound) {
    std::string text;
    std::getline(std::ifstream(stat), text);
    const std::size_t end = text.rfind(')');
    gone = end == std::string::npos || text.compare(end, 4, ") Z ") == 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds{50});
  }
  EXPECT_TRUE(gone) << "the command runs on after the program";
  if (!gone) ::kill(command, SIGKILL);
}

}  // namespace
}  // namespace volmira::cli
