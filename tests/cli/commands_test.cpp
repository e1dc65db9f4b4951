// volmira-cli's commands on the simulated HID stack: list and read, and
// record with a clock that never waits — the file it leaves, an existing file,
// a board unplugged and plugged back through the device notices, a stop, the
// progress line, and a disk that fills up.

#include "cli/commands.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "exchange/sim/simulated_backend.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;
using volmira::test::ReadText;

using volmira::sim::SimulatedBackend;
using volmira::sim::SimulatedBoard;
using volmira::sim::SimulatedBus;

// Drives whole command lines through RunCli in process and compares the exit code, the two output
// streams and the recorded CSV file with exact expectations. The fixture fills a CliEnvironment
// whose factories hand out a backend on a shared simulated bus and a clock that jumps instead of
// sleeping. A test plugs boards and replaces hooks first, then calls Run, since the command picks
// them up from the environment while it runs. Hooks such as devicesChanged are also where a test
// changes the bus or the clock in mid-recording. The full-disk test does the same in a forked
// child.
QStringList Arguments(const std::vector<std::string>& arguments) {
  QStringList list{QStringLiteral("volmira-cli")};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return list;
}

class CommandsTest : public ::testing::Test {
 protected:
  CommandsTest() {
    // Each call makes a new backend on the same bus, so boards stay plugged from one Run to the
    // next within a test.
    environment_.makeBackend = [this] { return std::make_unique<SimulatedBackend>(bus_); };
    environment_.makeClock = [this] {
      auto clock = std::make_unique<test::FakeRecordClock>();
      // The raw pointer has to be taken before the return hands ownership to the command.
      clock_ = clock.get();
      return clock;
    };
    // Both streams collect text over all the Runs of a test; one that compares a second Run
    // exactly must empty them first.
    environment_.out = &out_;
    environment_.err = &err_;
  }

  // A board answering raw 128 and 179: 2.51 V and 3.51 V.
  std::shared_ptr<SimulatedBoard> PlugBoard() {
    auto board = bus_->Plug();
    // Bytes 1 and 2 carry the two inputs, with 255 standing for 5 V: 128 × 5 / 255 = 2.5098 and
    // 179 × 5 / 255 = 3.5098.
    board->inputReport = volmira::sim::Bytes({0, 128, 179, 0, 0, 0, 0, 0, 0});
    return board;
  }

  int Run(const std::vector<std::string>& arguments) {
    return RunCli(Arguments(arguments), environment_);
  }

  std::string FilePath(const char* name) const { return dir_.filePath(name).toStdString(); }

  std::shared_ptr<SimulatedBus> bus_ = std::make_shared<SimulatedBus>();
  CliEnvironment environment_;
  std::ostringstream out_;
  std::ostringstream err_;
  // Set anew on each makeClock call and null before the first; use it only from hooks that run
  // inside Run, because it dangles afterwards.
  test::FakeRecordClock* clock_ = nullptr;  // owned by the command while it runs
  // GoogleTest builds a new fixture for each test, so tests can all use run.csv without meeting
  // each other's files.
  QTemporaryDir dir_;
};

TEST_F(CommandsTest, ListShowsEachBoardAndNothingElse) {
  PlugBoard();
  // The mouse takes hidraw1 and instance 0002, which is why the second board is expected as
  // hidraw2 and 0003: filtering must not renumber the devices.
  bus_->Plug(0x046D, 0xC077, 5, 0);  // someone's mouse
  bus_->Plug(0x0925, 0x1234, 9, 3);

  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_EQ(out_.str(),
            "/dev/hidraw0 0003:0925:1234.0001 input=9 output=9\n"
            "/dev/hidraw2 0003:0925:1234.0003 input=9 output=3\n");
  EXPECT_EQ(err_.str(), "");
}

// What --board usb:PORT takes, for the boards that are in a USB socket.
TEST_F(CommandsTest, ListShowsTheUsbPortOfABoardThatHasOne) {
  PlugBoard();
  PlugBoard();
  // Asked by device path; nullopt leaves the usb: field off the line, as for the first board.
  environment_.usbPortPath = [](const std::string& board) -> std::optional<std::string> {
    if (board == "/dev/hidraw1") return "1-1.4";
    return std::nullopt;
  };
  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_EQ(out_.str(),
            "/dev/hidraw0 0003:0925:1234.0001 input=9 output=9\n"
            "/dev/hidraw1 0003:0925:1234.0002 input=9 output=9 usb:1-1.4\n");
}

TEST_F(CommandsTest, ListWithoutBoardSaysSoAndSucceeds) {
  bus_->Plug(0x046D, 0xC077, 5, 0);
  // Finding nothing is a success for list, and the message goes to the error stream so that the
  // output stays empty. With read, the same message comes with exit code 1.
  EXPECT_EQ(Run({"list"}), 0);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), "volmira-cli: no board 0925:1234 is attached\n");
}

TEST_F(CommandsTest, ReadPrintsBothInputsInVoltsAndSendsTheOutputs) {
  const auto board = PlugBoard();
  EXPECT_EQ(Run({"read", "--outputs", "1,0,0,1"}), 0);
  EXPECT_EQ(out_.str(), "2.50980392156863 3.50980392156863\n");
  EXPECT_EQ(err_.str(), "");
  ASSERT_EQ(board->writes.size(), 3U);
  // Outputs 1,0,0,1 set the two outer bits of the low four, 8 + 1 = 0x09, in byte 1 of the second
  // and third writes.
  EXPECT_EQ(board->writes[1][1], 0x09);
  EXPECT_EQ(board->writes[2][1], 0x09);
}

// The value given to --board and the complete output expected from it.
struct BoardChoiceCase {
  std::string board;
  std::string printed;
};

class BoardChoiceTest : public CommandsTest,
                        public ::testing::WithParamInterface<BoardChoiceCase> {};

TEST_P(BoardChoiceTest, ReadsTheBoardNamedByPathOrIdentity) {
  PlugBoard();
  // Different answers show which board was read: raw 255 and 0 print as 5 and 0, without decimals.
  // Three bytes are enough here, as the inputs end at byte 2.
  bus_->Plug()->inputReport = volmira::sim::Bytes({0, 255, 0});
  EXPECT_EQ(Run({"read", "--board", GetParam().board}), 0) << err_.str();
  EXPECT_EQ(out_.str(), GetParam().printed);
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardChoiceTest,
                         ::testing::Values(BoardChoiceCase{"/dev/hidraw1", "5 0\n"},
                                           BoardChoiceCase{"0003:0925:1234.0002", "5 0\n"},
                                           BoardChoiceCase{"/dev/hidraw0",
                                                           "2.50980392156863 3.50980392156863\n"}));

// One way for read to fail. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits and underscores; error is the whole text of the error stream.
struct ReadFailureCase {
  std::string name;
  std::vector<std::string> arguments;
  std::function<void(SimulatedBus&)> setUp;
  std::string error;
};

class ReadFailureTest : public CommandsTest,
                        public ::testing::WithParamInterface<ReadFailureCase> {};

TEST_P(ReadFailureTest, ExitsOneWithTheReason) {
  // The bus must be in its failing state before Run, which opens the backend and looks for the
  // board straight away.
  GetParam().setUp(*bus_);
  EXPECT_EQ(Run(GetParam().arguments), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(err_.str(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ReadFailureTest,
    ::testing::Values(
        ReadFailureCase{"NoBoard",
                        {"read"},
                        [](SimulatedBus& bus) { bus.Plug(0x046D, 0xC077); },
                        "volmira-cli: no board 0925:1234 is attached\n"},
        ReadFailureCase{"NamedBoardAbsent",
                        {"read", "--board", "/dev/hidraw7"},
                        [](SimulatedBus& bus) { bus.Plug(); },
                        "volmira-cli: no board 0925:1234 is attached as /dev/hidraw7\n"},
        // The simulated stack puts no board in a USB socket.
        ReadFailureCase{"NamedSocketEmpty",
                        {"read", "--board", "usb:1-1.4"},
                        [](SimulatedBus& bus) { bus.Plug(); },
                        "volmira-cli: no board 0925:1234 is attached as usb:1-1.4\n"},
        // A node that is there but is not a board is no board either.
        ReadFailureCase{"NamedDeviceIsNoBoard",
                        {"read", "--board", "/dev/hidraw0"},
                        [](SimulatedBus& bus) { bus.Plug(0x046D, 0xC077); },
                        "volmira-cli: no board 0925:1234 is attached as /dev/hidraw0\n"},
        ReadFailureCase{"NoAnswer",
                        {"read"},
                        [](SimulatedBus& bus) {
                          const auto board = bus.Plug();
                          board->readStalls = true;
                          board->stallWithoutWaiting = true;
                        },
                        "volmira-cli: the board did not answer: no input report arrived in time\n"},
        ReadFailureCase{"CannotOpen",
                        {"read"},
                        [](SimulatedBus& bus) { bus.Plug()->openFails = true; },
                        "volmira-cli: the board could not be used: cannot open /dev/hidraw0: "
                        "Permission denied\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandsTest, BackendThatCannotStartIsExitOne) {
  // The exception must be caught inside RunCli and turned into a message. An empty bus would give
  // exit code 0 here, so the 1 can't be mistaken for "no board".
  environment_.makeBackend = []() -> std::unique_ptr<HidBackend> {
    throw std::runtime_error("hid_init failed");
  };
  EXPECT_EQ(Run({"list"}), 1);
  EXPECT_EQ(err_.str(), "volmira-cli: cannot use the HID devices: hid_init failed\n");
}

TEST_F(CommandsTest, RecordWritesOneRowPerSlotFromTheSlotTimes) {
  PlugBoard();
  const std::string path = FilePath("run.csv");
  EXPECT_EQ(Run({"record", "--interval", "250ms", "--count", "3", "-o", path}), 0) << err_.str();
  EXPECT_EQ(err_.str(), "");
  const CsvFile file = ReadCsv(path);
  // Comment lines are checked by position, so adding or moving one above these shifts the indexes.
  EXPECT_EQ(file.head[2], "# interval: 250 ms");
  EXPECT_EQ(file.head[3], "# board: first free 0925:1234");
  ASSERT_EQ(file.rows.size(), 3U);
  // Columns also go by position: 1 is the elapsed time in seconds, 2 the status and 5 the first
  // input in volts.
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(file.rows[k][2], "ok");
    EXPECT_EQ(file.rows[k][3], "0E");
    EXPECT_EQ(file.rows[k][5], "2.50980392156863");
  }
  EXPECT_EQ(file.rows[1][1], "0.250");
  EXPECT_EQ(file.rows[2][1], "0.500");
}

// Row k stands at k × 333.3333 ms: 666.6666 ms and 999.9999 ms round to the
// nearest millisecond instead of falling one behind.
TEST_F(CommandsTest, ElapsedIsRoundedToTheNearestMillisecond) {
  const std::string path = FilePath("run.csv");
  // No board is plugged in. Recording still writes a row for each slot and exits with 0, which is
  // all that the elapsed column needs.
  EXPECT_EQ(Run({"record", "--interval", "333.3333ms", "--count", "4", "-o", path}), 0);
  std::vector<std::string> elapsed;
  for (const auto& row : ReadCsv(path).rows) elapsed.push_back(row[1]);
  EXPECT_EQ(elapsed, (std::vector<std::string>{"0.000", "0.333", "0.667", "1.000"}));
}

TEST_F(CommandsTest, DurationCountsTheSlotsDueBeforeItsEnd) {
  const std::string path = FilePath("run.csv");
  EXPECT_EQ(Run({"record", "--interval", "100ms", "--duration", "1s", "-o", path}), 0);
  const CsvFile file = ReadCsv(path);
  // Slots fall at 0, 100, ... 900 ms. The one at 1000 ms is not before the end, so there are 10
  // rows and the last says 0.900.
  ASSERT_EQ(file.rows.size(), 10U);
  EXPECT_EQ(file.rows[9][1], "0.900");
  EXPECT_EQ(file.rows[9][2], "no-board");
}

TEST_F(CommandsTest, ExistingFileIsKeptUnlessOverwriteIsGiven) {
  const std::string path = FilePath("run.csv");
  // The temporary stream is closed at the end of this statement, so the text is on disk before Run
  // looks at the file.
  std::ofstream(path) << "precious\n";

  EXPECT_EQ(Run({"record", "--count", "1", "-o", path}), 1);
  EXPECT_NE(err_.str().find("volmira-cli: Cannot record to " + path), std::string::npos)
      << err_.str();
  EXPECT_EQ(ReadText(path), "precious\n");

  EXPECT_EQ(Run({"record", "--count", "1", "-o", path, "--overwrite"}), 0);
  // One row also proves that the old text is gone: had it stayed in front, ReadCsv would take
  // "precious" for the header and count the real header as a row.
  EXPECT_EQ(ReadCsv(path).rows.size(), 1U);
}

// As --help has it: started again on the same day, a daily recording goes on
// in a numbered file, unless --overwrite replaces that day's file.
TEST_F(CommandsTest, SplitDailyGoesOnInANumberedFileUnlessOverwriteIsGiven) {
  const std::string path = FilePath("run.csv");
  const std::vector<std::string> record{"record", "--split", "daily", "-o", path};
  // Different counts tell from the number of rows which run wrote which file. Each Run gets a new
  // clock starting at 2026-12-16T09:00:00Z, so all the runs here fall on the same day.
  for (const char* count : {"1", "2"}) {
    std::vector<std::string> arguments = record;
    arguments.insert(arguments.end(), {"--count", count});
    EXPECT_EQ(Run(arguments), 0) << err_.str();
  }
  EXPECT_EQ(ReadCsv(FilePath("run-2026-12-16.csv")).rows.size(), 1U);
  EXPECT_EQ(ReadCsv(FilePath("run-2026-12-16.1.csv")).rows.size(), 2U);

  std::vector<std::string> arguments = record;
  arguments.insert(arguments.end(), {"--count", "3", "--overwrite"});
  EXPECT_EQ(Run(arguments), 0) << err_.str();
  EXPECT_EQ(ReadCsv(FilePath("run-2026-12-16.csv")).rows.size(), 3U);
  // The third run must replace the day's file rather than take the next free number.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(FilePath("run-2026-12-16.2.csv"))));
}

TEST_F(CommandsTest, UnpluggedBoardGivesNoBoardRowsUntilNoticedBack) {
  auto board = PlugBoard();
  // The notices the program would get: one when the board goes before run 2,
  // one when it is back before run 5.
  int run = 0;
  // Called once ahead of each row's exchange. The counter goes up before it is compared, so call 3
  // belongs to the third row: two rows are ok, rows three to five say no-board, and call 6 brings
  // ok back.
  environment_.devicesChanged = [&] {
    ++run;
    if (run == 3) {
      // The bus changes before true is returned, so the recorder finds the new state when it acts
      // on the notice.
      bus_->Unplug(board);
      return true;
    }
    if (run == 6) {
      board = PlugBoard();
      return true;
    }
    return false;
  };
  const std::string path = FilePath("run.csv");
  EXPECT_EQ(Run({"record", "--interval", "10ms", "--count", "8", "-o", path}), 0);
  std::vector<std::string> statuses;
  for (const auto& row : ReadCsv(path).rows) statuses.push_back(row[2]);
  EXPECT_EQ(statuses, (std::vector<std::string>{"ok", "ok", "no-board", "no-board", "no-board",
                                                "ok", "ok", "ok"}));
}

TEST_F(CommandsTest, StopEndsWithTheRowOfTheRunUnderWay) {
  PlugBoard();
  int run = 0;
  environment_.devicesChanged = [&] {
    // Without --count only this stop ends the recording. Row 4 is still written; after that the
    // fake clock's SleepUntil returns false, which leaves four rows.
    if (++run == 4) clock_->stop = true;  // as if SIGINT came during run 4
    return false;
  };
  const std::string path = FilePath("run.csv");
  EXPECT_EQ(Run({"record", "--interval", "10ms", "-o", path}), 0);
  const std::string text = ReadText(path);
  EXPECT_EQ(ReadCsv(path).rows.size(), 4U);
  EXPECT_EQ(text.back(), '\n');
}

// The system can refuse the clock its timer or signal descriptor, at the
// start or (in principle) when the timer is set again: a failure said like
// any other, with every row so far whole in the file.
TEST_F(CommandsTest, AClockTheSystemFailsIsExitOneWithItsReason) {
  PlugBoard();
  struct Case {
    const char* name;
    bool atStart;
  };
  for (const Case& c : {Case{"at start", true}, Case{"after three slots", false}}) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the first message must be cleared before the second is
    // compared.
    err_.str("");
    // The case is captured by value because the function stays in environment_ after the loop's
    // element is gone.
    environment_.makeClock = [this, c]() -> std::unique_ptr<RecordClock> {
      if (c.atStart) {
        throw std::system_error(EMFILE, std::generic_category(), "timerfd_create");
      }
      auto clock = std::make_unique<test::FakeRecordClock>();
      clock->whileAsleep = [](std::int64_t sleep) {
        // There is one sleep per slot, the first included, and the fake counts it before calling
        // this. Throwing at sleep 4 therefore leaves exactly three rows written.
        if (sleep == 4) throw std::system_error(EINVAL, std::generic_category(), "timerfd_settime");
      };
      clock_ = clock.get();
      return clock;
    };
    const std::string path = FilePath(c.atStart ? "start.csv" : "later.csv");
    EXPECT_EQ(Run({"record", "--interval", "10ms", "-o", path}), 1);
    EXPECT_EQ(err_.str(), c.atStart ? "volmira-cli: timerfd_create: Too many open files\n"
                                    : "volmira-cli: timerfd_settime: Invalid argument\n");
    if (c.atStart) {
      // A clock that fails at the start must leave no file behind, not even one with just a
      // header.
      EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
    } else {
      EXPECT_EQ(ReadCsv(path).rows.size(), 3U);
      EXPECT_EQ(ReadText(path).back(), '\n');
    }
  }
}

TEST_F(CommandsTest, StatusLineOnTerminalWhileRecordingToFile) {
  const auto board = PlugBoard();
  int run = 0;
  environment_.devicesChanged = [&] {
    if (++run == 2) {
      bus_->Unplug(board);
      return true;
    }
    return false;
  };
  environment_.statusLine = true;
  EXPECT_EQ(Run({"record", "--count", "3", "-o", FilePath("run.csv")}), 0);
  // Each redraw starts with a carriage return and no line break, so a notice must first end the
  // line under way. The voltages stay those of the last answer, while each no-board row adds a
  // gap: 0, 1, 2.
  EXPECT_EQ(err_.str(),
            "\r1 row, last 2.50980392156863 V 3.50980392156863 V, 0 gaps\n"
            "volmira-cli: the board is gone; rows say no-board until it comes back\n"
            "\r2 rows, last 2.50980392156863 V 3.50980392156863 V, 1 gap"
            "\r3 rows, last 2.50980392156863 V 3.50980392156863 V, 2 gaps\n");
}

TEST_F(CommandsTest, StatusLineBeforeAnyAnswerHasNoVoltages) {
  const RecordProgress progress{.rows = 12, .gaps = 0, .lastInputs = std::nullopt};
  EXPECT_EQ(StatusLineText(progress), "12 rows, 0 gaps");
}

TEST_F(CommandsTest, StatusLineCountsStatesTheBrokerNeverGot) {
  const RecordProgress progress{.rows = 12, .gaps = 1, .lastInputs = std::nullopt};
  // A count of zero leaves the dropped part out altogether, as does passing no count.
  EXPECT_EQ(StatusLineText(progress, 0), "12 rows, 1 gap");
  EXPECT_EQ(StatusLineText(progress, 3), "12 rows, 1 gap, 3 dropped");
}

TEST_F(CommandsTest, NoStatusLineWithoutTerminal) {
  PlugBoard();
  // The fixture never sets statusLine, so this also pins its default to off.
  EXPECT_EQ(Run({"record", "--count", "3", "-o", FilePath("run.csv")}), 0);
  EXPECT_EQ(err_.str(), "");
}

// The disk "fills up" after a few kilobytes: the child's file size limit,
// with SIGXFSZ ignored so that the write fails instead of killing it.
TEST_F(CommandsTest, FullDiskIsExitOneAndTheFileEndsWithACompleteRow) {
  PlugBoard();
  const std::string path = FilePath("run.csv");
  const std::string errPath = FilePath("err.txt");
  // The limit goes on a child because it would otherwise hold for the whole test process, and a
  // lowered hard limit can't be raised again without privileges.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{4000, 4000};
    std::signal(SIGXFSZ, SIG_IGN);
    // A value that RunCli is not expected to return, so a failed setrlimit shows up as 99 in the
    // parent instead of passing for the expected 1.
    int status = 99;
    if (setrlimit(RLIMIT_FSIZE, &limit) == 0) {
      // The child's err_ is a copy in its own memory that the parent can't see, hence a file. Its
      // scope ends before _exit, which would not flush it.
      std::ofstream err(errPath);
      environment_.err = &err;
      status = Run({"record", "--interval", "10ms", "--count", "100000", "-o", path});
    }
    // Leaves at once, so that the child neither returns into GoogleTest nor deletes the temporary
    // directory the parent is about to read.
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False if a signal killed the child, as SIGXFSZ would if it were not ignored.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(ReadText(errPath), "volmira-cli: Recording to " + path + " stopped: File too large\n");
  const std::string text = ReadText(path);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  EXPECT_LE(text.size(), 4000U);
  const CsvFile file = ReadCsv(path);
  // More than ten rows show that recording was well under way when the limit struck; nine fields
  // in each, with the final line break, rule out a half-written row.
  ASSERT_GT(file.rows.size(), 10U);
  for (const auto& row : file.rows) ASSERT_EQ(row.size(), 9U);
}

}  // namespace
}  // namespace volmira::cli
