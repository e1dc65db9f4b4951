// What record --mqtt takes from the machine before it connects: the board's
// name on the broker, and the password from a file, the environment or the
// service's credential, in that order, and only for a login; a password file
// others may read or that another user owns is refused.

#include "cli/publishing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <map>
#include <optional>
#include <string>

namespace volmira::cli {
namespace {

struct NameCase {
  std::optional<std::string> name;   // --name
  std::optional<std::string> board;  // --board
  std::optional<std::string> port;   // where that board is plugged in
  std::string expected;
};

class DeviceNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DeviceNameTest, ComesFromTheOptionOrTheHostAndPort) {
  const NameCase& c = GetParam();
  MqttSettings settings;
  settings.name = c.name;
  std::optional<std::string> asked;
  const UsbPortLookup port = [&](const std::string& board) {
    asked = board;
    return c.port;
  };
  EXPECT_EQ(DeviceName(settings, c.board, "lab.example", port), c.expected);
  // The port is looked up only for a board named, and only without --name.
  EXPECT_EQ(asked, c.name ? std::nullopt : c.board);
}

INSTANTIATE_TEST_SUITE_P(
    Names, DeviceNameTest,
    ::testing::Values(NameCase{"greenhouse", "/dev/hidraw3", "1-1.4", "greenhouse"},
                      NameCase{std::nullopt, std::nullopt, std::nullopt, "lab_example"},
                      NameCase{std::nullopt, "/dev/hidraw3", "1-1.4", "lab_example_1-1_4"},
                      // Not attached at start: the --board text, made fit for a topic.
                      NameCase{std::nullopt, "0003:0925:1234.000B", std::nullopt,
                               "lab_example_0003_0925_1234_000B"}));

struct PasswordCase {
  std::string label;
  std::string username;
  std::optional<std::string> file;  // --password-file's text; none: no such option
  std::map<std::string, std::string> variables;
  std::optional<std::string> credential;  // the credential file's text; none: no file
  std::string expected;
};

class PasswordTest : public ::testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordTest, TakesTheFirstSourceThatHasOne) {
  const PasswordCase& c = GetParam();
  const QTemporaryDir dir;
  const std::string directory = dir.path().toStdString();
  MqttSettings settings;
  settings.username = c.username;
  if (c.file) {
    settings.passwordFile = directory + "/password";
    std::ofstream(settings.passwordFile) << *c.file;
    ::chmod(settings.passwordFile.c_str(), 0600);
  }
  if (c.credential) std::ofstream(directory + "/mqtt-password") << *c.credential;
  std::map<std::string, std::string> variables = c.variables;
  variables["CREDENTIALS_DIRECTORY"] = directory;
  const VariableLookup lookup = [&](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
  EXPECT_EQ(Password(settings, lookup), c.expected) << c.label;
}

const std::map<std::string, std::string> kVariable{{"VOLMIRA_MQTT_PASSWORD", "from-env"}};

INSTANTIATE_TEST_SUITE_P(
    Sources, PasswordTest,
    ::testing::Values(
        PasswordCase{"no login, no password", "", std::nullopt, kVariable, "cred", ""},
        PasswordCase{"the file's first line", "rec", "s3 cret\nsecond\n", kVariable, "cred",
                     "s3 cret"},
        PasswordCase{"a file written on Windows", "rec", "secret\r\n", {}, std::nullopt, "secret"},
        PasswordCase{"an empty file", "rec", "", kVariable, std::nullopt, ""},
        PasswordCase{"the environment", "rec", std::nullopt, kVariable, "cred", "from-env"},
        PasswordCase{"the credential", "rec", std::nullopt, {}, "cred\n", "cred"},
        // The unit's empty default when /etc has no password file.
        PasswordCase{"an empty credential", "rec", std::nullopt, {}, "", ""},
        PasswordCase{"none anywhere", "rec", std::nullopt, {}, std::nullopt, ""}));

TEST(PasswordFileTest, ThatCannotBeReadStopsTheStart) {
  MqttSettings settings;
  settings.username = "rec";
  settings.passwordFile = "/nonexistent/volmira-password";
  try {
    Password(settings, {});
    ADD_FAILURE() << "no error";
  } catch (const PublishingError& error) {
    EXPECT_EQ(std::string(error.what()),
              "cannot read the password file /nonexistent/volmira-password: No such file or "
              "directory");
  }
}

struct FileRightsCase {
  mode_t mode;
  std::optional<uid_t> owner;  // none: whoever runs the test; root only may change it
  std::string problem;         // empty: taken
};

class PasswordFileRightsTest : public ::testing::TestWithParam<FileRightsCase> {};

TEST_P(PasswordFileRightsTest, AreTheOwnersAlone) {
  const FileRightsCase& c = GetParam();
  if (c.owner && ::geteuid() != 0) {
    GTEST_SKIP() << "only root gives a file away";
  }
  const QTemporaryDir dir;
  MqttSettings settings;
  settings.username = "rec";
  settings.passwordFile = dir.filePath(QStringLiteral("password")).toStdString();
  std::ofstream(settings.passwordFile) << "s3cret\n";
  ASSERT_EQ(::chmod(settings.passwordFile.c_str(), c.mode), 0);
  if (c.owner) {
    ASSERT_EQ(::chown(settings.passwordFile.c_str(), *c.owner, 0), 0);
  }
  try {
    EXPECT_EQ(Password(settings, {}), "s3cret");
    EXPECT_EQ(c.problem, "") << "taken";
  } catch (const PublishingError& error) {
    EXPECT_EQ(std::string(error.what()),
              "the password file " + settings.passwordFile + " " + c.problem);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rights, PasswordFileRightsTest,
    ::testing::Values(
        FileRightsCase{0600, std::nullopt, ""}, FileRightsCase{0400, std::nullopt, ""},
        // The group is the owner's to choose, as for the service's files.
        FileRightsCase{0640, std::nullopt, ""},
        FileRightsCase{0644, std::nullopt, "is readable by others (mode 0644); chmod o-r it"},
        FileRightsCase{0604, std::nullopt, "is readable by others (mode 0604); chmod o-r it"},
        FileRightsCase{0600, 0, ""},
        FileRightsCase{0600, 4242,
                       "belongs to user 4242, neither the user running volmira-cli nor root"}));

}  // namespace
}  // namespace volmira::cli
