// Where the programs look for the setup, the read that hashes the very bytes
// it parsed, and the value as a person reads it.

#include "setup/setup_reading.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "setup/value_text.h"

namespace volmira::setup {
namespace {

// Each test gets a fresh folder under the system's temporary one, removed again when the test
// ends. The process id in its name keeps test programs that run at the same time out of each
// other's files.
class SetupReadingTest : public ::testing::Test {
 protected:
  SetupReadingTest()
      : folder_(std::filesystem::temp_directory_path() /
                ("volmira-setup-reading-" + std::to_string(::getpid()))) {
    Empty();
  }
  ~SetupReadingTest() override { std::filesystem::remove_all(folder_); }

  // Binary mode keeps the bytes as given, which the hash test relies on. The stream is closed
  // before the path is returned, so the file is complete for the reader. Any subfolder in the name
  // must already exist, as those made by Empty do; otherwise no file appears and nothing is
  // reported.
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(folder_ / name, std::ios::binary) << bytes;
    return folder_ / name;
  }
  std::string In(const std::string& name) const { return (folder_ / name).string(); }
  // The folder with the two config folders, empty.
  void Empty() const {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "config" / "volmira");
    std::filesystem::create_directories(folder_ / "home" / ".config" / "volmira");
  }

  std::filesystem::path folder_;
};

struct PathCase {
  const char* name;
  SetupFiles files;                              // DIR/ is the test's folder
  // A name left out of the map is an unset variable, while one mapped to "" is set but empty; the
  // cases need both.
  std::map<std::string, std::string> variables;  // DIR/ likewise
  std::vector<std::string> existing;             // files there, under DIR/
  std::optional<std::string> path;               // DIR/ likewise
};

// The cases fix the order: a given path is returned unchecked, then a fallback, then the user's
// own file. A fallback that is set but missing ends the search. The user's folder comes from
// XDG_CONFIG_HOME if that is an absolute path, else from .config under HOME.
TEST_F(SetupReadingTest, SetupPathTakesTheFileItShould) {
  const std::vector<PathCase> cases{
      {"given, even when it is not there",
       {"DIR/none.toml", std::nullopt},
       {},
       {},
       "DIR/none.toml"},
      {"given wins over the fallback",
       {"DIR/a.toml", "DIR/b.toml"},
       {},
       {"a.toml", "b.toml"},
       "DIR/a.toml"},
      {"fallback where it exists", {std::nullopt, "DIR/b.toml"}, {}, {"b.toml"}, "DIR/b.toml"},
      {"fallback missing is none, not the user's own",
       {std::nullopt, "DIR/b.toml"},
       {{"XDG_CONFIG_HOME", "DIR/config"}},
       {"config/volmira/setup.toml"},
       std::nullopt},
      {"the user's own under XDG_CONFIG_HOME",
       {},
       {{"XDG_CONFIG_HOME", "DIR/config"}, {"HOME", "DIR/home"}},
       {"config/volmira/setup.toml", "home/.config/volmira/setup.toml"},
       "DIR/config/volmira/setup.toml"},
      {"a relative XDG_CONFIG_HOME is ignored for HOME's",
       {},
       {{"XDG_CONFIG_HOME", "config"}, {"HOME", "DIR/home"}},
       {"home/.config/volmira/setup.toml"},
       "DIR/home/.config/volmira/setup.toml"},
      {"an empty XDG_CONFIG_HOME is ignored for HOME's",
       {},
       {{"XDG_CONFIG_HOME", ""}, {"HOME", "DIR/home"}},
       {"home/.config/volmira/setup.toml"},
       "DIR/home/.config/volmira/setup.toml"},
      {"the user's own missing is none", {}, {{"XDG_CONFIG_HOME", "DIR/config"}}, {}, std::nullopt},
      {"neither variable is none", {}, {}, {"home/.config/volmira/setup.toml"}, std::nullopt},
  };
  // The folder's name is known only at run time, so "DIR/b.toml" becomes b.toml in that folder.
  // Text without the prefix passes unchanged, which keeps the relative "config" and the empty
  // value as they are.
  const auto inFolder = [this](std::string text) {
    if (text.starts_with("DIR/")) text = In(text.substr(4));
    return text;
  };
  for (const PathCase& c : cases) {
    // Files of the case before must go: b.toml from the third case would otherwise make the fourth
    // find the fallback it expects to be missing.
    Empty();
    for (const std::string& file : c.existing) Write(file, "");
    SetupFiles files;
    if (c.files.given) files.given = inFolder(*c.files.given);
    if (c.files.fallback) files.fallback = inFolder(*c.files.fallback);
    // The lookup answers from the case alone, so the HOME of whoever runs the tests has no effect.
    const EnvironmentLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      if (found == c.variables.end()) return std::nullopt;
      return inFolder(found->second);
    };
    const std::optional<std::filesystem::path> path = SetupPath(files, lookup);
    // ASSERT, because c.path is dereferenced next whenever a path was found.
    ASSERT_EQ(path.has_value(), c.path.has_value()) << c.name;
    if (path) {
      EXPECT_EQ(path->string(), inFolder(*c.path)) << c.name;
    }
  }
}

TEST_F(SetupReadingTest, TheHashIsOfTheBytesReadLineEndsAsTheyAre) {
  const std::filesystem::path file =
      Write("crlf.toml", "name = \"boiler\"\r\n[out1]\r\nname = \"Pump\"\r\n");
  const ReadSetup read = ReadSetupFile(file);
  ASSERT_NE(read.setup, nullptr);
  EXPECT_TRUE(read.errors.empty());
  EXPECT_EQ(read.setup->outputs[0], "Pump");
  // The text has lost the three CRs that the file still holds, so a digest taken from it would not
  // match the one below.
  EXPECT_EQ(read.setup->text, "name = \"boiler\"\n[out1]\nname = \"Pump\"\n");
  EXPECT_EQ(read.sha256, "a08dd8f35e8b73d66dc622316a31670ac68fb68d2ff235e7349d2b17a458c80e");
}

// The two files fail in different ways: decimals = 12 is read but refused, and none.toml is never
// written. Both must leave the hash empty, so that it cannot pass for that of a loaded setup.
TEST_F(SetupReadingTest, AFileThatDoesNotLoadHasErrorsAndNoHash) {
  for (const std::filesystem::path& file :
       {Write("bad.toml", "[in1]\ndecimals = 12\n"), folder_ / "none.toml"}) {
    const ReadSetup read = ReadSetupFile(file);
    EXPECT_EQ(read.setup, nullptr) << file;
    EXPECT_EQ(read.sha256, "") << file;
    ASSERT_EQ(read.errors.size(), 1U) << file;
    // The colon fits both forms of message, the one with a line number and the one about a file
    // that cannot be read.
    EXPECT_TRUE(read.errors[0].starts_with(file.string() + ":")) << read.errors[0];
  }
}

TEST(Sha256HexTest, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// With decimals the value is rounded to that many places, and -0.001 loses its minus sign along
// with its digits. Without them the text is the shortest that reads back as the same double, which
// for 0.30000000000000004 takes 17 digits.
TEST(ShownValueTest, DecimalsElseTheShortestExactText) {
  struct Case {
    double value;
    std::optional<int> decimals;
    const char* text;
  };
  for (const Case& c : {Case{24.823596360034117, 1, "24.8"}, Case{-1.25, 2, "-1.25"},
                        Case{7.5245098039215685, 0, "8"}, Case{-0.001, 2, "0.00"},
                        Case{0.30000000000000004, std::nullopt, "0.30000000000000004"},
                        Case{2.5, std::nullopt, "2.5"},
                        // Too long written out: the shortest text instead.
                        Case{1e300, 2, "1e+300"}}) {
    EXPECT_EQ(ShownValue(c.value, c.decimals), c.text) << c.value;
  }
}

}  // namespace
}  // namespace volmira::setup
