// volmira-cli on a board it plays itself (--board sim:...): the rows it
// records are a real board's rows, a play file's runs come in order and over
// again, the log holds what each run sent, and a selector or a file that
// cannot be used is exit 2 before anything is recorded.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/cli/cli_program.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;
using volmira::test::ReadText;

// The fields of a row after its two times: status to note.
std::string Fields(const std::vector<std::string>& row) {
  std::string text;
  for (std::size_t i = 2; i < row.size(); ++i) text += (i > 2 ? "," : "") + row[i];
  return text;
}

std::vector<std::string> RowFields(const CsvFile& file) {
  std::vector<std::string> rows;
  for (const auto& row : file.rows) rows.push_back(Fields(row));
  return rows;
}

class SimulatedBoardTest : public ::testing::Test {
 protected:
  SimulatedBoardTest() {
    // The system's boards, here none: whatever a run finds comes from --board.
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

TEST_F(SimulatedBoardTest, RecordsItsInputsAsABoardsRowsUnderItsSelector) {
  const std::string file = Path("run.csv");
  ASSERT_EQ(Run({"record", "--board", "sim:in1=128,in2=179", "--interval", "100ms", "--duration",
                 "1s", "-o", file}),
            0)
      << err_.str();
  const CsvFile csv = ReadCsv(file);
  EXPECT_EQ(csv.head.back(), "# board: sim:in1=128,in2=179");
  EXPECT_EQ(RowFields(csv),
            std::vector<std::string>(10, "ok,0E,128,2.50980392156863,179,3.50980392156863,"));
}

TEST_F(SimulatedBoardTest, ReadAnswersWithTheInputsGiven) {
  EXPECT_EQ(Run({"read", "--board", "sim:in2=255,in1=0"}), 0) << err_.str();
  EXPECT_EQ(out_.str(), "0 5\n");
}

// Neither the default nor "any" ever finds a played board, nor does list.
TEST_F(SimulatedBoardTest, OnlyASelectorMakesOne) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"read"}, {"read", "--board", "any"}}) {
    err_.str("");
    EXPECT_EQ(Run(arguments), 1);
    EXPECT_EQ(err_.str(), "volmira-cli: no board 0925:1234 is attached\n");
  }
  out_.str("");
  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(Run({"list", "--board", "sim:"}), 2);
}

struct BadSelectorCase {
  std::string name;
  std::string selector;  // "DIR" stands for the test's folder
  std::string said;      // the first line of standard error
};

class BadSelectorTest : public SimulatedBoardTest,
                        public ::testing::WithParamInterface<BadSelectorCase> {};

TEST_P(BadSelectorTest, IsExitTwoWithTheReasonAndRecordsNothing) {
  Write("bad.txt", "1,2\n\nfast\n");
  const auto inFolder = [this](std::string text) {
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) {
      text.replace(at, 3, dir_.path().toStdString());
    }
    return text;
  };
  EXPECT_EQ(Run({"record", "--board", inFolder(GetParam().selector), "-o", Path("run.csv")}), 2);
  EXPECT_EQ(err_.str().substr(0, err_.str().find('\n')), inFolder(GetParam().said));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("run.csv"))));
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, BadSelectorTest,
    ::testing::Values(
        BadSelectorCase{"CodeTooHigh", "sim:in1=300",
                        "volmira-cli: --board: in1: input value out of range 0..255: '300'"},
        BadSelectorCase{"UnknownInput", "sim:in3=1",
                        "volmira-cli: --board: unknown setting 'in3' (expected in1, in2, play or "
                        "log)"},
        BadSelectorCase{"NoSetting", "sim:foo", "volmira-cli: --board: 'foo' is not SETTING=VALUE"},
        BadSelectorCase{"PlayFileMissing", "sim:play=DIR/none.txt",
                        "volmira-cli: --board: cannot read DIR/none.txt: No such file or "
                        "directory"},
        BadSelectorCase{"PlayLineBad", "sim:play=DIR/bad.txt",
                        "volmira-cli: --board: DIR/bad.txt: line 3: 'fast' is not two codes "
                        "0..255, no-board or stuck"},
        BadSelectorCase{"LogFolderMissing", "sim:log=DIR/no/sent.log",
                        "volmira-cli: --board: cannot open DIR/no/sent.log: No such file or "
                        "directory"}),
    [](const auto& info) { return info.param.name; });

// The real program on the real clock: a stuck run must have given up on its
// read before its row is written, and the read has returned well before the
// next second's run.
TEST_F(SimulatedBoardTest, ProgramPlaysItsFileInOrderOverAgainAndLogsWhatItSent) {
  const std::string play = Write("runs.txt",
                                 "# two readings, no board, a hung board\n10,20\n"
                                 "no-board\n\nstuck\n30 40\n");
  const std::string log = Write("sent.log", "");
  const std::string file = Path("run.csv");
  const std::string selector = "sim:play=" + play + ",log=" + log;
  const std::string program = CliProgram();
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    execl(program.c_str(), program.c_str(), "record", "--board", selector.c_str(), "--outputs",
          "1,0,1,0", "--count", "6", "-o", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const CsvFile csv = ReadCsv(file);
  EXPECT_EQ(csv.head.back(), "# board: " + selector);
  EXPECT_EQ(RowFields(csv), (std::vector<std::string>{
                                "ok,05,10,0.196078431372549,20,0.392156862745098,",
                                "no-board,,,,,,cannot open sim: No such device",
                                "stuck,05,,,,,the device did not answer in time",
                                "ok,05,30,0.588235294117647,40,0.784313725490196,",
                                "ok,05,10,0.196078431372549,20,0.392156862745098,",
                                "no-board,,,,,,cannot open sim: No such device",
                            }));
  // Every run that reached the board, the stuck one included.
  EXPECT_EQ(ReadText(log), "05\n05\n05\n05\n");
}

// Standard error says when the board goes and when it comes back, once for
// each stretch, not for every row; and nothing for a board that stays.
TEST_F(SimulatedBoardTest, RecordSaysWhenTheBoardGoesAndComesBack) {
  const std::string play =
      Write("runs.txt", "10,20\nno-board\nno-board\n30,40\n10,20\nno-board\n10,20\n");
  EXPECT_EQ(Run({"record", "--board", "sim:play=" + play, "--count", "7", "-o", Path("run.csv")}),
            0);
  EXPECT_EQ(err_.str(),
            "volmira-cli: the board is gone (cannot open sim: No such device); rows say no-board "
            "until it comes back\n"
            "volmira-cli: the board is back; rows follow its runs again\n"
            "volmira-cli: the board is gone (cannot open sim: No such device); rows say no-board "
            "until it comes back\n"
            "volmira-cli: the board is back; rows follow its runs again\n");

  err_.str("");
  const std::string none = Write("none.txt", "no-board\n");
  EXPECT_EQ(Run({"record", "--board", "sim:play=" + none, "--count", "3", "-o", Path("none.csv")}),
            0);
  EXPECT_EQ(err_.str(),
            "volmira-cli: no board (cannot open sim: No such device); rows say no-board until one "
            "comes\n");

  err_.str("");
  EXPECT_EQ(Run({"record", "--board", "sim:", "--count", "3", "-o", Path("there.csv")}), 0);
  EXPECT_EQ(err_.str(), "");
}

}  // namespace
}  // namespace volmira::cli
