// volmira-cli with a setup: where it is taken from, a bad one refused before
// any board is touched, read's value lines, and a recording whose values a
// Python script works out again on its own.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "exchange/sim/simulated_backend.h"
#include "recording/csv_reader.h"
#include "tests/cli/cli_program.h"
#include "tests/cli/fake_record_clock.h"

namespace volmira::cli {
namespace {

// The path starts from the test binary's own folder, so the working directory the tests are
// started in does not matter. Qt can only give that folder once a QCoreApplication exists.
std::string SourcePath(const char* path) {
  return (QCoreApplication::applicationDirPath() +
          QStringLiteral("/" VOLMIRA_SOURCE_FROM_TEST "/") + QString::fromUtf8(path))
      .toStdString();
}

// Each input leaves something out, so the defaults show too: in1 has no unit and prints in V, in2
// has no name and prints as "Input 2". The gain turns 3.50980392156863 V into 3509.80392156863 mV.
constexpr const char* kPlain = "[in1]\nname = \"Supply\"\n\n[in2]\nunit = \"mV\"\ngain = 1000\n";

// Runs the command line inside the test process through RunCli, with the backend, clock, output
// streams and environment variables all supplied by the fixture, so a test can look at what a run
// printed and whether it asked for a backend.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    environment_.makeBackend = [this] {
      // Counted so that a test can show a run ended before it asked for any backend.
      ++backends_;
      return std::make_unique<sim::SimulatedBackend>(bus_);
    };
    environment_.makeClock = [] { return std::make_unique<test::FakeRecordClock>(); };
    environment_.out = &out_;
    environment_.err = &err_;
    // Looks in the test's own map, not the process environment, so a setup belonging to whoever
    // runs the tests cannot change a result. A name not in the map counts as unset, which is
    // different from set but empty.
    environment_.variable = [this](const std::string& name) -> std::optional<std::string> {
      const auto found = variables_.find(name);
      if (found == variables_.end()) return std::nullopt;
      return found->second;
    };
  }

  // The program's name goes first, as in argv. Output is added to out_ and err_ on each call, so a
  // test that runs more than once must clear a stream before comparing it again.
  int Run(const std::vector<std::string>& arguments) {
    QStringList list{QStringLiteral("volmira-cli")};
    for (const std::string& argument : arguments) list << QString::fromStdString(argument);
    return RunCli(list, environment_);
  }

  std::string Path(const std::string& name) const {
    return dir_.filePath(QString::fromStdString(name)).toStdString();
  }

  std::string Write(const std::string& name, const std::string& text) const {
    // An ofstream does not create folders, and names such as config/volmira/setup.toml need two of
    // them. The stream is a temporary, so the text is flushed and the file closed before the path
    // is returned.
    std::filesystem::create_directories(std::filesystem::path(Path(name)).parent_path());
    std::ofstream(Path(name)) << text;
    return Path(name);
  }

  std::shared_ptr<sim::SimulatedBus> bus_ = std::make_shared<sim::SimulatedBus>();
  CliEnvironment environment_;
  std::map<std::string, std::string> variables_;
  int backends_ = 0;
  std::ostringstream out_;
  std::ostringstream err_;
  QTemporaryDir dir_;
};

struct SourceCase {
  std::string name;
  std::vector<std::string> arguments;  // after "read --board sim:in1=128,in2=179"; DIR: the folder
  bool xdg = true;                     // $XDG_CONFIG_HOME holds a setup naming input 1 "Mine"
  // The whole of standard output, not a part of it.
  std::string out;
};

class SetupSourceTest : public SetupTest, public ::testing::WithParamInterface<SourceCase> {};

// Both setup files are there in every case; the arguments and XDG_CONFIG_HOME alone decide which
// is used. Their names for input 1, "Supply" and "Mine", tell them apart in the output.
TEST_P(SetupSourceTest, ReadTakesTheSetupFromWhereItShould) {
  Write("given.toml", kPlain);
  Write("config/volmira/setup.toml", "[in1]\nname = \"Mine\"\n");
  if (GetParam().xdg) variables_["XDG_CONFIG_HOME"] = Path("config");
  // This folder is never made, so a search under HOME finds no setup.
  variables_["HOME"] = Path("home");
  std::vector<std::string> arguments{"read", "--board", "sim:in1=128,in2=179"};
  for (std::string argument : GetParam().arguments) {
    if (argument.starts_with("DIR/")) argument = Path(argument.substr(4));
    arguments.push_back(argument);
  }
  EXPECT_EQ(Run(arguments), 0) << err_.str();
  EXPECT_EQ(out_.str(), GetParam().out);
  EXPECT_EQ(err_.str(), "");
}

// The voltage line comes first with or without a setup. A code is a share of 5 V over 255 steps:
// 128 * 5 / 255 = 2.5098 and 179 * 5 / 255 = 3.5098.
const std::string kVolts = "2.50980392156863 3.50980392156863\n";

// A --default-setup that is missing means no setup at all: the user's own file is there in that
// case and still goes unused. A missing --setup file is an error instead, as the bad cases below
// show.
INSTANTIATE_TEST_SUITE_P(
    Sources, SetupSourceTest,
    ::testing::Values(
        SourceCase{"Given",
                   {"--setup", "DIR/given.toml"},
                   true,
                   kVolts + "Supply: 2.50980392156863 V\nInput 2: 3509.80392156863 mV\n"},
        SourceCase{"UsersOwn",
                   {},
                   true,
                   kVolts + "Mine: 2.50980392156863 V\nInput 2: "
                            "3.50980392156863 V\n"},
        SourceCase{"NoneWithoutXdgOrHomeFile", {}, false, kVolts},
        SourceCase{"DefaultSetupInPlaceOfTheUsersOwn",
                   {"--default-setup", "DIR/given.toml"},
                   true,
                   kVolts + "Supply: 2.50980392156863 V\nInput 2: 3509.80392156863 mV\n"},
        SourceCase{"MissingDefaultSetupIsNone", {"--default-setup", "DIR/none.toml"}, true, kVolts},
        SourceCase{
            "GivenWinsOverDefault",
            {"--default-setup", "DIR/config/volmira/setup.toml", "--setup", "DIR/given.toml"},
            true,
            kVolts + "Supply: 2.50980392156863 V\nInput 2: 3509.80392156863 mV\n"}),
    [](const auto& info) { return info.param.name; });

struct BadCase {
  std::string name;
  std::vector<std::string> arguments;  // DIR: the folder
  std::string err;                     // DIR: the folder
};

class BadSetupTest : public SetupTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSetupTest, IsExitTwoWithTheLoadersWordsAndNoBoardTouched) {
  // The fault is on the third line, hence the ":3:" in the expected messages; 12 is above the
  // highest allowed 9.
  Write("bad.toml", "name = \"boiler\"\n[in1]\ndecimals = 12\n");
  const auto inFolder = [this](std::string text) {
    // Replaces DIR anywhere in the text, because the expected messages have it in the middle.
    for (std::size_t at; (at = text.find("DIR")) != std::string::npos;) {
      text.replace(at, 3, dir_.path().toStdString());
    }
    return text;
  };
  std::vector<std::string> arguments;
  for (const std::string& argument : GetParam().arguments) arguments.push_back(inFolder(argument));
  EXPECT_EQ(Run(arguments), 2);
  EXPECT_EQ(err_.str(), inFolder(GetParam().err));
  EXPECT_EQ(backends_, 0);
  EXPECT_FALSE(std::filesystem::exists(Path("out.csv")));
}

// A default setup may be missing, but one that is there and bad is refused like a given one. For
// list, the complaint is about the option, not about what the bad file holds.
INSTANTIATE_TEST_SUITE_P(
    Bad, BadSetupTest,
    ::testing::Values(
        BadCase{"ReadBadFile",
                {"read", "--setup", "DIR/bad.toml"},
                "volmira-cli: DIR/bad.toml:3: in1.decimals must be an integer from 0 to 9\n"},
        BadCase{"RecordBadFile",
                {"record", "--setup", "DIR/bad.toml", "-o", "DIR/out.csv"},
                "volmira-cli: DIR/bad.toml:3: in1.decimals must be an integer from 0 to 9\n"},
        BadCase{"GivenMissing",
                {"read", "--setup", "DIR/none.toml"},
                "volmira-cli: DIR/none.toml: cannot be read: No such file or directory\n"},
        BadCase{"DefaultThereButBad",
                {"record", "--default-setup", "DIR/bad.toml", "-o", "DIR/out.csv"},
                "volmira-cli: DIR/bad.toml:3: in1.decimals must be an integer from 0 to 9\n"},
        BadCase{"ListTakesNone",
                {"list", "--setup", "DIR/bad.toml"},
                "volmira-cli: --setup does not apply to list\nTry 'volmira-cli --help' for more "
                "information.\n"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SetupTest, ReadPrintsEachValueWithTheSetupsDecimalsAndUnit) {
  const std::string example = SourcePath("docs/setup-example.toml");
  struct Case {
    const char* board;
    std::string out;
  };
  for (const Case& c :
       {Case{"sim:in1=128,in2=179",
             kVolts + "Water temperature: 24.8 °C\nWater pressure: 7.52 bar\n"},
        Case{"sim:in1=0,in2=0", "0 0\nWater temperature: no value\nWater pressure: -1.25 bar\n"}}) {
    // Both cases share one stream, so the first one's output has to go before the second is
    // compared.
    out_.str("");
    EXPECT_EQ(Run({"read", "--board", c.board, "--setup", example}), 0) << err_.str();
    EXPECT_EQ(out_.str(), c.out) << c.board;
  }
}

TEST_F(SetupTest, ARecordingWithASetupReadsBackWithItsValues) {
  const std::string file = Path("run.csv");
  ASSERT_EQ(Run({"record", "--board", "sim:in1=128,in2=0", "--count", "2", "--setup",
                 SourcePath("docs/setup-example.toml"), "-o", file}),
            0)
      << err_.str();
  const RecordingRead read = ReadRecording(file);
  ASSERT_EQ(read.rows.size(), 2U);
  for (const RecordedRow& row : read.rows) {
    ASSERT_TRUE(row.values);
    // Compared exactly: the recording keeps the full value, not the 24.8 that read prints, and its
    // text must read back as the same double.
    EXPECT_EQ((*row.values)[0], 24.823596360034117);
    EXPECT_EQ((*row.values)[1], -1.25);
  }
}

// The real program, as a script would run it, and Python's csv module on the
// file it wrote.
TEST_F(SetupTest, PythonFindsTheValuesItWorksOutItself) {
  const std::string file = Path("ramp.csv");
  const std::string example = SourcePath("docs/setup-example.toml");
  QProcess recorder;
  // Inputs that change give the script many different values to check. 300 slots of 10 ms take
  // about three seconds on the real clock.
  recorder.start(
      QString::fromStdString(CliProgram()),
      {"record", "--board", "sim:in1=ramp:1,in2=sine:1", "--interval", "10ms", "--count", "300",
       "--setup", QString::fromStdString(example), "-o", QString::fromStdString(file)});
  // False if the program could not be started or is still running after a minute, so a hang fails
  // the test.
  ASSERT_TRUE(recorder.waitForFinished(60000));
  ASSERT_EQ(recorder.exitCode(), 0) << recorder.readAllStandardError().toStdString();

  QProcess python;
  // The script gets just the recording and the setup file, and its exit code is the verdict. What
  // it printed is shown if it disagrees.
  python.start(QStringLiteral("/usr/bin/python3"),
               {QString::fromStdString(SourcePath("tests/cli/setup_values_check.py")),
                QString::fromStdString(file), QString::fromStdString(example)});
  ASSERT_TRUE(python.waitForFinished(60000));
  EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardOutput().toStdString()
                                  << python.readAllStandardError().toStdString();
}

}  // namespace
}  // namespace volmira::cli
