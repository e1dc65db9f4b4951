/*
 * Checks the simulated board that plays back a script of runs. The first half feeds texts to
 * ParsePlayScript and compares the parsed runs, or the line named in the error. The second half
 * builds a PlayedBoardBackend from settings, mostly places it behind an HidDeviceController, and
 * lets RunExchangeCycle drive it, comparing status, outputs and inputs run by run. Files written
 * for a test live in a folder that SetUp makes and TearDown removes.
 */
#include "exchange/sim/played_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "tests/support/fake_panel.h"

namespace volmira::sim {
namespace {

using namespace std::chrono_literals;
using Kind = PlayedRun::Kind;

struct GoodScript {
  // Becomes part of the test's name through the lambda at the end of the table, so it must be
  // unique and hold only characters GoogleTest accepts there.
  std::string_view name;
  std::string_view text;
  std::vector<PlayedRun> runs;
};

class ScriptAccepted : public testing::TestWithParam<GoodScript> {};

TEST_P(ScriptAccepted, PlaysTheseRuns) {
  EXPECT_EQ(ParsePlayScript(GetParam().text), GetParam().runs);
}

// A comma, a blank or a tab may part the two numbers, with blanks around the comma allowed. Lines
// may end in blanks and a carriage return, and the last needs no newline. The 3600s case is the
// longest hang accepted, as 3601s is refused in the table further down.
INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptAccepted,
    testing::Values(GoodScript{"Codes",
                               "128,179\n0 255\n7\t8\n1, 2\n3 ,4\n",
                               {{Kind::kAnswer, 128, 179},
                                {Kind::kAnswer, 0, 255},
                                {Kind::kAnswer, 7, 8},
                                {Kind::kAnswer, 1, 2},
                                {Kind::kAnswer, 3, 4}}},
                    GoodScript{"Words", "no-board\nstuck\n", {{Kind::kNoBoard}, {Kind::kStuck}}},
                    GoodScript{"StuckForATime",
                               "stuck 3s\nstuck\t250ms\nstuck 3600s\n",
                               {{.kind = Kind::kStuck, .hang = 3000ms},
                                {.kind = Kind::kStuck, .hang = 250ms},
                                {.kind = Kind::kStuck, .hang = 3'600'000ms}}},
                    GoodScript{"CommentsBlanksAndCarriageReturns",
                               "# a comment\n\n   \n  12,34  \r\n# 1,2\nno-board",
                               {{Kind::kAnswer, 12, 34}, {Kind::kNoBoard}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct BadScript {
  std::string_view text;
  // A fragment the error message must contain, not the whole message.
  std::string_view named;
};

class ScriptRefused : public testing::TestWithParam<BadScript> {};

TEST_P(ScriptRefused, NamesTheLine) {
  try {
    ParsePlayScript(GetParam().text);
    // Reached only when no exception came; FAIL also leaves the test body.
    FAIL() << "accepted";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string_view(error.what()).find(GetParam().named), std::string_view::npos)
        << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, ScriptRefused,
    testing::Values(BadScript{"1,2\n\n256,0\n", "line 3: '256,0'"},
                    BadScript{"# runs\n1,2,3\n", "line 2: '1,2,3'"},
                    BadScript{"12\n", "line 1: '12'"}, BadScript{"1,\n", "line 1: '1,'"},
                    BadScript{"-1 5\n", "line 1"}, BadScript{"No-Board\n", "line 1"},
                    BadScript{"1 2 # two\n", "line 1"}, BadScript{"0x10,1\n", "line 1"},
                    BadScript{"stuck 3\n", "line 1"}, BadScript{"stuck 3 s\n", "line 1"},
                    BadScript{"stuck 2h\n", "line 1"}, BadScript{"stuck 3601s\n", "line 1"},
                    BadScript{"stuck -1s\n", "line 1"}, BadScript{"stuck s\n", "line 1"},
                    BadScript{"", "no run"}, BadScript{"# only\n\n", "no run"}));

// The played board as the program meets it: through the controller and the
// exchange cycle, files in a folder of each test's own.
class PlayedBoardTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running side by side out of each other's files.
    dir_ = std::filesystem::temp_directory_path() /
           ("volmira-played-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are reused, so a folder left by a run that was cut short may already be here.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& text) const {
    std::string path = dir_ / name;
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before the path is handed out.
    std::ofstream(path) << text;
    return path;
  }
  // A file that cannot be opened reads as an empty string.
  static std::string Contents(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // A short bound, so that a stuck run costs little time.
  static HidDeviceController Controller(const PlayedBoardSettings& settings) {
    // Each call makes a new backend, so playback starts again from the first run of the script.
    return HidDeviceController(std::make_unique<PlayedBoardBackend>(settings), 40ms);
  }

  std::filesystem::path dir_;
};

// What one run showed the caller; an empty optional means that nothing was sent or read, which
// differs from a zero.
struct Seen {
  std::string status;
  std::optional<std::uint8_t> outputs;
  std::optional<std::array<std::uint8_t, 2>> inputs;

  bool operator==(const Seen&) const = default;
};

// Statuses no test here expects share one word, which then fails the comparison.
std::string Word(RunStatus status) {
  switch (status) {
    case RunStatus::kOk:
      return "ok";
    case RunStatus::kGone:
      return "gone";
    case RunStatus::kStuck:
      return "stuck";
    default:
      return "other";
  }
}

// Runs until the stuck call, if any, has returned, as the next run of a
// schedule comes well after it has.
std::vector<Seen> Runs(HidDeviceController& controller, int count, RunWay way) {
  test::FakePanel panel;
  std::vector<Seen> seen;
  for (int i = 0; i < count; ++i) {
    const RunResult run = RunExchangeCycle(controller, panel, way);
    // The result is stored before the wait below, so it shows the state at the end of the run, not
    // after the hang. That wait ends only once device 0 no longer reports itself stuck.
    seen.push_back({Word(run.status), run.outputs, run.inputs});
    while (controller.Device(0).IsStuck()) std::this_thread::sleep_for(5ms);
  }
  return seen;
}

TEST_F(PlayedBoardTest, PlaysItsFileInALoopAndLogsWhatEachRunSent) {
  PlayedBoardSettings settings;
  // Four runs in the script against six played below: the fifth and sixth must repeat the first
  // and second.
  settings.playFile = Write("runs.txt", "# four runs\n128,179\nno-board\nstuck\n0 255\n");
  settings.logFile = Write("sent.log", "earlier\n");
  for (const RunWay way : {RunWay::kOneJob, RunWay::kStepByStep}) {
    HidDeviceController controller = Controller(settings);
    // Runs() uses device 0, so the test must stop here if none is listed.
    ASSERT_EQ(controller.DeviceCount(), 1U);
    // The outputs 0,1,1,1 of the fake panel make 0E; a stuck run sent them too.
    EXPECT_EQ(Runs(controller, 6, way), (std::vector<Seen>{{"ok", 0x0E, {{128, 179}}},
                                                           {"gone", std::nullopt, std::nullopt},
                                                           {"stuck", 0x0E, std::nullopt},
                                                           {"ok", 0x0E, {{0, 255}}},
                                                           {"ok", 0x0E, {{128, 179}}},
                                                           {"gone", std::nullopt, std::nullopt}}));
  }
  // Appended to, once per run that sent, both ways.
  EXPECT_EQ(Contents(settings.logFile), "earlier\n0E\n0E\n0E\n0E\n0E\n0E\n0E\n0E\n");
}

TEST_F(PlayedBoardTest, AnswersItsConstantInputsEveryRun) {
  PlayedBoardSettings settings;
  // With no play file set, the inputs come from these waveforms, and every run gives the same
  // pair.
  settings.input1 = ParseWaveform("128");
  settings.input2 = ParseWaveform("179");
  HidDeviceController controller = Controller(settings);
  EXPECT_EQ(Runs(controller, 2, RunWay::kOneJob),
            (std::vector<Seen>{{"ok", 0x0E, {{128, 179}}}, {"ok", 0x0E, {{128, 179}}}}));
}

TEST_F(PlayedBoardTest, IsListedAsTheBoardAndSaysItIsSimulated) {
  PlayedBoardBackend backend{PlayedBoardSettings{}};
  EXPECT_TRUE(backend.IsSimulated());
  EXPECT_EQ(backend.Enumerate(), (std::vector<HidDeviceInfo>{{"sim", 0x0925, 0x1234, 9, 9, ""}}));
}

TEST_F(PlayedBoardTest, LogIsMadeWithTheUsersPermissions) {
  // The mask belongs to the whole process, so it is put back right after the constructor has made
  // the log and before any check can leave the test. A new file asks for 0666, and 0666 without
  // the bits of 027 is 0640.
  const mode_t before = ::umask(027);
  PlayedBoardSettings settings;
  settings.logFile = (dir_ / "new.log").string();
  const PlayedBoardBackend backend(settings);
  ::umask(before);
  // The word struct is needed because stat is also the name of a function.
  struct stat made {};
  ASSERT_EQ(::stat(settings.logFile.c_str(), &made), 0);
  // Masking with 0777 removes the file type bits that st_mode also carries.
  EXPECT_EQ(made.st_mode & 0777, 0640U);
}

TEST_F(PlayedBoardTest, FilesThatCannotBeUsedAreRefusedAtOnce) {
  const std::string missing = (dir_ / "missing.txt").string();
  const std::string bad = Write("bad.txt", "1,2\nstuck\nmaybe\n");
  struct Case {
    PlayedBoardSettings settings;
    std::string said;
  };
  const std::string noFolder = (dir_ / "no/sent.log").string();
  // The constructor alone must refuse these, before any run. A directory can be opened for reading
  // on Linux and fails only when read, hence its different reason. Log files get no missing parent
  // folders made for them.
  for (const Case& c : {Case{{.playFile = missing, .logFile = ""},
                             "cannot read " + missing + ": No such file or directory"},
                        Case{{.playFile = dir_.string(), .logFile = ""},
                             "cannot read " + dir_.string() + ": Is a directory"},
                        Case{{.playFile = bad, .logFile = ""}, bad + ": line 3: 'maybe'"},
                        Case{{.playFile = "", .logFile = noFolder},
                             "cannot open " + noFolder + ": No such file or directory"}}) {
    try {
      const PlayedBoardBackend backend(c.settings);
      ADD_FAILURE() << "accepted, expected " << c.said;
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string_view(error.what()).find(c.said), std::string_view::npos)
          << error.what();
    }
  }
}

}  // namespace
}  // namespace volmira::sim
