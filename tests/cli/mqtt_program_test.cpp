// The real program with --mqtt: standard output gets the rows only with -o -;
// closed by its reader it still ends the recording quietly, as without a
// broker (libmosquitto would have SIGPIPE ignored for the whole process); and
// a broker lost while recording is said on standard error while the rows go
// on; a login refused later ends publishing but not the recording, and the
// exit status tells.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/csv_format.h"
#include "tests/cli/child_program.h"
#include "tests/cli/cli_program.h"
#include "tests/support/json_reader.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_test_client.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 30s;
// A board that matches nothing, so that every slot gets a row at once.
constexpr const char* kNoBoard = "/nonexistent/volmira-test-board";

std::size_t RowCount(const std::string& path) {
  return ReadCsv(path).rows.size();
}

// Whether the recording at `path` has `count` rows or more within kPatience.
bool WaitForRows(const std::string& path, std::size_t count) {
  const auto deadline = Clock::now() + kPatience;
  while (RowCount(path) < count && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  return RowCount(path) >= count;
}

struct Child {
  pid_t pid = -1;
  int err = -1;  // the read end of its standard error
};

// Standard output goes to `out`, standard error to a pipe of ours.
Child Start(const std::vector<std::string>& arguments, int out) {
  std::array<int, 2> err{};
  if (::pipe2(err.data(), O_CLOEXEC) != 0) return {};
  const std::string program = CliProgram();
  const pid_t pid = fork();
  if (pid == 0) {
    // As a shell starts it: our libmosquitto left SIGPIPE ignored here, and
    // an ignored signal stays ignored across exec.
    std::signal(SIGPIPE, SIG_DFL);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(err[1]);
  return {pid, err[0]};
}

// What the child wrote to `fd`, until `done` holds for it, the child closes
// it, or kPatience has passed.
std::string ReadUntil(int fd, const std::function<bool(const std::string&)>& done) {
  std::string text;
  const auto deadline = Clock::now() + kPatience;
  while (!done(text) && Clock::now() < deadline) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 100) <= 0) continue;
    std::array<char, 512> chunk{};
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  return text;
}

int WaitForEnd(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

// Everything until the end of the file, or until kPatience has passed.
std::string ReadAll(int fd) {
  return ReadUntil(fd, [](const std::string&) { return false; });
}

struct OutputRuleCase {
  std::vector<std::string> arguments;
  bool rowsOnStandardOutput;
};

class OutputRuleTest : public ::testing::TestWithParam<OutputRuleCase> {};

TEST_P(OutputRuleTest, StandardOutputGetsTheRowsOnlyWhenAsked) {
  volmira::test::MosquittoBroker broker;
  volmira::test::MqttTestClient client(broker.Port());
  client.Subscribe("volmira/bench/state");
  std::vector<std::string> arguments{"record",     "--board", kNoBoard, "--interval",
                                     "5ms",        "--count", "3",      "--mqtt",
                                     broker.Url(), "--name",  "bench"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  std::array<int, 2> out{};
  ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  const Child child = Start(arguments, out[1]);
  ::close(out[1]);
  ASSERT_NE(child.pid, -1);
  const std::string rows = ReadAll(out[0]);
  ::close(out[0]);
  const std::string errors = ReadAll(child.err);
  ::close(child.err);
  const int status = WaitForEnd(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << errors;
  EXPECT_EQ(client.WaitForCount("volmira/bench/state", 3).size(), 3U);
  if (GetParam().rowsOnStandardOutput) {
    EXPECT_NE(rows.find(std::string(kCsvHeader) + "\n"), std::string::npos) << rows;
  } else {
    EXPECT_EQ(rows, "");
  }
  // No board here, which is said once; nothing else.
  EXPECT_EQ(errors, "volmira-cli: no board; rows say no-board until one comes\n");
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputRuleTest,
                         ::testing::Values(OutputRuleCase{{}, false},
                                           OutputRuleCase{{"-o", "-"}, true}));

class ClosedOutputTest : public ::testing::TestWithParam<bool> {};

TEST_P(ClosedOutputTest, EndsTheRecordingQuietlyWithOrWithoutABroker) {
  volmira::test::MosquittoBroker broker;
  std::vector<std::string> arguments{"record", "--board", kNoBoard, "--interval", "5ms", "-o", "-"};
  if (GetParam()) {
    for (const char* word : {"--mqtt", "", "--name", "bench"}) arguments.emplace_back(word);
    arguments[arguments.size() - 3] = broker.Url();
  }
  std::array<int, 2> out{};
  ASSERT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  // Nobody reads: the first rows written find the pipe closed.
  ::close(out[0]);
  const Child child = Start(arguments, out[1]);
  ::close(out[1]);
  ASSERT_NE(child.pid, -1);
  const std::string errors = ReadAll(child.err);
  ::close(child.err);
  const int status = WaitForEnd(child.pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
  EXPECT_EQ(errors, "");
}

INSTANTIATE_TEST_SUITE_P(Broker, ClosedOutputTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Mqtt" : "FileOnly"; });

// The broker gone for 10 s of a 100 ms recording, then back: it is said,
// every slot keeps its row on time, publishing resumes by itself, and the
// states that could not wait are counted in the first one sent after.
TEST(BrokerLostTest, IsSaidTheRecordingGoesOnAndPublishingResumes) {
  volmira::test::MosquittoBroker broker;
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Child child = Start({"record", "--board", kNoBoard, "--interval", "100ms", "-o", path,
                             "--mqtt", broker.Url(), "--name", "bench"},
                            devNull);
  ::close(devNull);
  ASSERT_NE(child.pid, -1);
  ASSERT_TRUE(WaitForRows(path, 2));

  broker.Kill();
  // After the line that says there is no board, which comes first.
  const std::string said = ReadUntil(child.err, [](const std::string& text) {
    const std::size_t lost = text.find("\nvolmira-cli: MQTT: lost the connection");
    return lost != std::string::npos && text.find('\n', lost + 1) != std::string::npos;
  });
  EXPECT_TRUE(
      said.starts_with("volmira-cli: no board; rows say no-board until one comes\n"
                       "volmira-cli: MQTT: lost the connection"))
      << said;
  // 100 slots: more than the publisher may keep for the broker.
  ASSERT_TRUE(WaitForRows(path, RowCount(path) + 100));
  broker.Start();
  volmira::test::MqttTestClient client(broker.Port());
  client.Subscribe("volmira/bench/state");
  const auto counted = [](const volmira::test::ReceivedMessage& message) {
    const std::optional<volmira::test::JsonValue> json = volmira::test::ParseJson(message.payload);
    const volmira::test::JsonValue* dropped = json ? json->Find("dropped") : nullptr;
    return dropped != nullptr && dropped->text != "0";
  };
  const auto heard = client.WaitUntil(
      [&](const auto& messages) { return std::any_of(messages.begin(), messages.end(), counted); });
  EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), counted))
      << "no state after the broker came back says what was dropped";

  ::kill(child.pid, SIGTERM);
  const std::string rest = ReadAll(child.err);
  ::close(child.err);
  const int status = WaitForEnd(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << rest;
  // One row a slot, none of them late: the broker never held up the schedule.
  const CsvFile file = ReadCsv(path);
  for (std::size_t k = 0; k < file.rows.size(); ++k) {
    ASSERT_GE(file.rows[k].size(), 3U);
    EXPECT_EQ(file.rows[k][2], "no-board") << "row " << k;
  }
}

// The broker's password changed while recording: said once, the recording
// goes on to a normal stop with every row whole, and the exit status is 1 so
// that a service shows the failure.
TEST(LaterRefusedLoginTest, EndsPublishingNotTheRecording) {
  volmira::test::MosquittoBroker broker(volmira::test::BrokerSetup{.passwords = true});
  QTemporaryDir dir;
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const std::string passwordFile = dir.filePath(QStringLiteral("password")).toStdString();
  std::ofstream(passwordFile) << volmira::test::kBrokerPassword << "\n";
  ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
  const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const Child child = Start({"record", "--board", kNoBoard, "--interval", "100ms", "-o", path,
                             "--mqtt", broker.Url(), "--name", "bench", "--username",
                             volmira::test::kBrokerUser, "--password-file", passwordFile},
                            devNull);
  ::close(devNull);
  ASSERT_NE(child.pid, -1);
  ASSERT_TRUE(WaitForRows(path, 2));

  broker.Stop();
  volmira::test::RunProgram({"/usr/bin/mosquitto_passwd", "-b", "-c",
                             (broker.Dir() / "passwords").string(), volmira::test::kBrokerUser,
                             "changed"});
  broker.Start();
  const std::string said = ReadUntil(child.err, [](const std::string& text) {
    const std::size_t stops = text.find("; publishing stops");
    return stops != std::string::npos && text.find('\n', stops) != std::string::npos;
  });
  const std::string refused =
      "volmira-cli: MQTT: the broker at 127.0.0.1:" + std::to_string(broker.Port()) +
      " refused the login: Connection Refused: not authorised.; "
      "publishing stops\n";
  EXPECT_NE(said.find(refused), std::string::npos) << said;
  ASSERT_TRUE(WaitForRows(path, RowCount(path) + 3));

  ::kill(child.pid, SIGTERM);
  const std::string rest = ReadAll(child.err);
  ::close(child.err);
  const int status = WaitForEnd(child.pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << rest;
  const std::string all = said + rest;
  EXPECT_EQ(all.find("publishing stops", all.find("publishing stops") + 1), std::string::npos)
      << said << rest;
  const CsvFile file = ReadCsv(path);
  for (std::size_t k = 0; k < file.rows.size(); ++k) {
    EXPECT_EQ(file.rows[k].size(), 9U) << "row " << k;
  }
}

// OpenSSL would ask for the pass phrase of an encrypted key on the terminal
// from the publisher's thread. Run with no terminal and its standard input a
// pipe, the program says the key is encrypted at once instead, and ends.
TEST(EncryptedKeyTest, IsRefusedBeforeAnythingIsTried) {
  QTemporaryDir dir;
  const std::string pkcs8 = dir.filePath(QStringLiteral("pkcs8.key")).toStdString();
  const std::string traditional = dir.filePath(QStringLiteral("traditional.key")).toStdString();
  volmira::test::RunProgram({"/usr/bin/openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                             "ec_paramgen_curve:P-256", "-aes256", "-pass", "pass:x", "-out",
                             pkcs8});
  volmira::test::RunProgram({"/usr/bin/openssl", "pkey", "-in", pkcs8, "-passin", "pass:x",
                             "-traditional", "-aes256", "-passout", "pass:x", "-out", traditional});
  const std::string path = dir.filePath(QStringLiteral("run.csv")).toStdString();
  const std::string errors = dir.filePath(QStringLiteral("errors")).toStdString();
  for (const std::string& key : {pkcs8, traditional}) {
    // A port nobody listens on: the key must be refused before any attempt.
    const pid_t child =
        StartShell(": | setsid -w " + Quoted(CliProgram()) + " record --board " + kNoBoard +
                   " --interval 100ms -o " + Quoted(path) + " --mqtt mqtts://127.0.0.1:1 --cert " +
                   Quoted(key) + " --key " + Quoted(key) + " 2>" + Quoted(errors));
    EXPECT_EQ(ExitStatusWithin(child, kPatience), 1) << key;
    std::ifstream said(errors);
    const std::string text((std::istreambuf_iterator<char>(said)),
                           std::istreambuf_iterator<char>());
    EXPECT_TRUE(text.starts_with("volmira-cli: the key is encrypted: \"" + key + "\"")) << text;
    EXPECT_FALSE(std::filesystem::exists(path)) << key;
  }
}

// The password handed in through the environment: while the program records,
// its environment as other processes of the user read it holds no trace of
// it, and (run as another user than root) its /proc files are root's, the
// sign of a process that cannot be dumped nor attached to.
TEST(PasswordVariableTest, LeavesNoTraceInTheProcess) {
  volmira::test::MosquittoBroker broker(volmira::test::BrokerSetup{.passwords = true});
  volmira::test::TestClientSetup login;
  login.login = true;
  volmira::test::MqttTestClient client(broker.Port(), login);
  client.Subscribe("volmira/bench/state");
  const bool asRoot = ::geteuid() == 0;
  // Nobody may not reach the build tree (a clone under /root, or in a
  // folder of mktemp's): a copy in a folder anyone may enter.
  const QTemporaryDir folder;
  const std::string program = folder.filePath(QStringLiteral("volmira-cli")).toStdString();
  std::filesystem::copy_file(CliProgram(), program);
  std::filesystem::permissions(folder.path().toStdString(), std::filesystem::perms(0755));
  std::filesystem::permissions(program, std::filesystem::perms(0755));
  const std::vector<std::string> arguments{
      program,  "record",     "--board", kNoBoard, "--interval", "100ms",
      "--mqtt", broker.Url(), "--name",  "bench",  "--username", volmira::test::kBrokerUser};
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::string variable = std::string("VOLMIRA_MQTT_PASSWORD=") + volmira::test::kBrokerPassword;
  std::array<char*, 2> environment{variable.data(), nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, STDOUT_FILENO);
    ::dup2(devNull, STDERR_FILENO);
    // Nobody: a user whose /proc files are its own unless made undumpable.
    if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(126);
    execve(program.c_str(), argv.data(), environment.data());
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // Connected with the password, and recording.
  EXPECT_EQ(client.WaitForCount("volmira/bench/state", 1).size(), 1U);
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream environFile(proc + "/environ");
  const std::string block((std::istreambuf_iterator<char>(environFile)),
                          std::istreambuf_iterator<char>());
  EXPECT_NE(block.find("VOLMIRA_MQTT_PASSWORD="), std::string::npos) << "not the child's block";
  EXPECT_EQ(block.find(volmira::test::kBrokerPassword), std::string::npos);
  EXPECT_EQ(block.find("rec-pass"), std::string::npos);
  if (asRoot) {
    struct stat status {};
    ASSERT_EQ(::stat((proc + "/environ").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0U);
  }
  ::kill(pid, SIGTERM);
  EXPECT_EQ(ExitStatusWithin(pid, kPatience), 0);
}

}  // namespace
}  // namespace volmira::cli
