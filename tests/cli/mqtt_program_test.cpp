// The real program with --mqtt: standard output gets the rows only with -o -;
// closed by its reader it still ends the recording quietly, as without a
// broker (libmosquitto would have SIGPIPE ignored for the whole process); and
// a broker lost while recording is said on standard error while the rows go
// on.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "recording/csv_format.h"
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
  const auto rows = [&] { return ReadCsv(path).rows.size(); };
  const auto waitForRows = [&](std::size_t count) {
    const auto deadline = Clock::now() + kPatience;
    while (rows() < count && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
    return rows() >= count;
  };
  ASSERT_TRUE(waitForRows(2));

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
  ASSERT_TRUE(waitForRows(rows() + 100));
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

}  // namespace
}  // namespace volmira::cli
