// Points saved into the setup file on disk: the whole new file or the old
// one, its mode kept, no temporary file left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "setup/points_writer.h"
#include "setup/setup.h"
#include "tests/support/recording_dir.h"

namespace volmira::setup {
namespace {

using PointsFileTest = test::RecordingDirTest;

// Runs SavePoints on real files in the test's own folder and then looks at the disk: the text, the
// mode, links, and the names left in the folder. Each test writes its starting file or folder
// first, saves, and compares the returned errors, where an empty list means the points were saved.
// The helpers below read the results back independently of the code under test. Both points are
// sums over 5 readings: 255 / 5 is code 51, or 1 V, and 765 / 5 is code 153, or 3 V, hence the
// "[[1, 20], [3, 80]]" expected throughout.
const std::vector<CalibrationPoint> kPoints{{MeanCode{255, 5}, 20}, {MeanCode{765, 5}, 80}};

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string,
// which fails against the non-empty texts expected here.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The stream is a temporary, so the file is flushed and closed before the next statement runs. The
// parent folder must exist already.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Includes hidden files, so a leftover temporary file shows up whatever its name. Sorted because a
// directory iterator gives no fixed order.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Masks off the file type and keeps the permission bits with setuid, setgid and sticky. stat
// follows links, so a link gives its target's mode.
unsigned ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0);
  return status.st_mode & 07777U;
}

TEST_F(PointsFileTest, ReplacesAnOldFileKeepingItsMode) {
  const auto path = dir_ / "setup.toml";
  Write(path, "# mine\n[in2]\ngain = 2\n");
  // 0600 is narrower than a new file gets under a common umask such as 022, so a replacement made
  // with default permissions would be noticed.
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  EXPECT_EQ(SavePoints(path, 2, kPoints), std::vector<std::string>{});
  EXPECT_EQ(Contents(path), "# mine\n[in2]\npoints = [[1, 20], [3, 80]]\n");
  EXPECT_EQ(ModeOf(path), 0600U);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"setup.toml"});
}

TEST_F(PointsFileTest, MakesANewFileAndItsFolderUnderTheUmask) {
  const auto path = dir_ / "volmira" / "setup.toml";
  // The umask belongs to the whole process, so it is put back right after the save, before any
  // check. A new file's 0666 without the bits of 027 is 0640.
  const mode_t before = ::umask(027);
  const auto errors = SavePoints(path, 1, kPoints);
  ::umask(before);
  EXPECT_EQ(errors, std::vector<std::string>{});
  EXPECT_EQ(Contents(path), "[in1]\npoints = [[1, 20], [3, 80]]\n");
  EXPECT_EQ(ModeOf(path), 0640U);
}

TEST_F(PointsFileTest, ReplacesTheFileALinkLeadsToAndKeepsTheLink) {
  std::filesystem::create_directories(dir_ / "dotfiles");
  const auto real = dir_ / "dotfiles" / "setup.toml";
  Write(real, "[in1]\ngain = 2\n");
  const auto link = dir_ / "setup.toml";
  // The target is relative, so it resolves from the link's own folder and not from the working
  // directory.
  std::filesystem::create_symlink("dotfiles/setup.toml", link);
  EXPECT_EQ(SavePoints(link, 1, kPoints), std::vector<std::string>{});
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Contents(real), "[in1]\npoints = [[1, 20], [3, 80]]\n");
  EXPECT_EQ(Names(dir_ / "dotfiles"), std::vector<std::string>{"setup.toml"});
}

TEST_F(PointsFileTest, LeavesTheOldFileAsItWasWhenRefused) {
  const auto path = dir_ / "setup.toml";
  const std::string text = "in1 = { gain = 2 }\n";
  Write(path, text);
  EXPECT_EQ(SavePoints(path, 1, kPoints),
            std::vector<std::string>{path.string() +
                                     ":1: in1 is written as an inline table; edit this input by "
                                     "hand"});
  EXPECT_EQ(Contents(path), text);
  EXPECT_EQ(Names(dir_), std::vector<std::string>{"setup.toml"});
}

TEST_F(PointsFileTest, SaysWhyAFileCannotBeRead) {
  const auto folder = dir_ / "setup.toml";
  std::filesystem::create_directories(folder);
  EXPECT_EQ(SavePoints(folder, 1, kPoints),
            std::vector<std::string>{folder.string() + ": cannot be read: Is a directory"});
  const auto large = dir_ / "large.toml";
  // A comment is valid TOML, so size is the one reason to refuse this file: the two leading
  // characters and the line end take it 3 bytes past the limit.
  Write(large, "# " + std::string(kMaxSetupBytes, 'x') + "\n");
  EXPECT_EQ(SavePoints(large, 1, kPoints),
            std::vector<std::string>{
                large.string() + ": the file is larger than 65536 bytes, the most a setup has"});
}

}  // namespace
}  // namespace volmira::setup
