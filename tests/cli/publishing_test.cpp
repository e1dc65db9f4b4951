// What record --mqtt takes from the machine before it connects: the board's
// name on the broker, and the password from a file, the environment or the
// service's credential, in that order, and only for a login.

#include "cli/publishing.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace volmira::cli
