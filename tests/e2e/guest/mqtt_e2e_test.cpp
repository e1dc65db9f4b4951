// Runs inside the test machine: volmira-cli records as a user who is only in
// plugdev and publishes every row to a real broker on the machine's loopback,
// while the board is unplugged and plugged back in under it. What a
// subscriber hears must be the file's rows, the unplug included.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cli_recording.h"
#include "simulator_process.h"

namespace volmira::e2e {
namespace {

constexpr int kPort = 1883;
const char* const kBrokerConfig = "/tmp/mosquitto.conf";
const char* const kBrokerLog = "/tmp/mosquitto.log";
const char* const kHeard = "/tmp/heard.txt";

// A child running `argv`, its standard output and error going to `log`.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& log) {
  std::vector<std::string> copies = argv;
  std::vector<char*> args;
  args.reserve(copies.size() + 1);
  for (auto& arg : copies) args.push_back(arg.data());
  args.push_back(nullptr);
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) throw std::runtime_error("cannot create " + log);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(out, STDOUT_FILENO) < 0 || ::dup2(out, STDERR_FILENO) < 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out);
  if (pid < 0) throw std::runtime_error("fork failed");
  return pid;
}

bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool accepted =
      ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return accepted;
}

// A broker of its own on loopback, as root: the machine has no other user
// for it to become.
class Broker {
 public:
  Broker() {
    std::ofstream(kBrokerConfig) << "listener " << kPort
                                 << " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                    "user root\n";
    pid_ = Spawn({"/bin/mosquitto", "-c", kBrokerConfig}, kBrokerLog);
    const auto deadline = std::chrono::steady_clock::now() + kStepBound;
    while (!Accepts(kPort)) {
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the broker does not listen: " + Slurp(kBrokerLog));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;
  ~Broker() {
    ::kill(pid_, SIGTERM);
    WaitForExit(pid_, std::chrono::seconds(10));
  }

 private:
  pid_t pid_ = 0;
};

struct State {
  std::string elapsed;
  std::string status;
};

// "volmira/e2e/state {json}" lines, as mosquitto_sub -v prints them.
std::vector<State> StatesHeard(const std::string& text) {
  static const std::regex kState(
      R"re(^volmira/e2e/state \{"time_utc":"[^"]*","elapsed_s":([0-9.]+),"status":"([a-z-]+)")re");
  std::vector<State> states;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::smatch match;
    const std::string line = text.substr(start, end - start);
    if (std::regex_search(line, match, kState)) states.push_back({match[1], match[2]});
  }
  return states;
}

TEST(PublishAsPlugdevMember, EveryRowIsHeardOnTheBrokerTheUnplugIncluded) {
  const Broker broker;
  MakeFolderForUser();
  const pid_t subscriber = Spawn({"/bin/mosquitto_sub", "-h", "127.0.0.1", "-p",
                                  std::to_string(kPort), "-q", "1", "-v", "-t", "volmira/e2e/#"},
                                 kHeard);
  const Reaped reapedSubscriber{subscriber};
  SimulatorProcess board({"--in1", "128", "--in2", "179"});
  WaitForNodeOfPlugdev();

  // A file of its own: the recording test before this one left run.csv.
  const std::string recording = std::string(kFolder) + "/published.csv";
  const pid_t recorder = StartCliAsPlugdevMember(
      {"record", "--interval", "100ms", "--duration", "5s", "-o", recording, "--mqtt",
       "mqtt://127.0.0.1:" + std::to_string(kPort), "--name", "e2e"});
  const Reaped reaped{recorder};
  const UnplugSeen seen = UnplugAndReplugAsTheRecordingShows(board, recorder, recording);
  const int exitStatus = WaitForExit(recorder, std::chrono::seconds(5) + kStepBound);
  const std::vector<Row> rows = RowsSoFar(recording);
  // The last state and "offline" come before the recorder exits; the
  // subscriber has heard them once the broker has passed them on.
  const auto heardOffline = [] {
    return Slurp(kHeard).find("volmira/e2e/availability offline") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + kStepBound;
  while (!heardOffline() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string heard = Slurp(kHeard);
  std::cout << "[volmira-cli's output]\n"
            << Slurp(kCliLog) << "[heard]\n"
            << heard << "[broker]\n"
            << Slurp(kBrokerLog) << std::flush;

  EXPECT_TRUE(seen.okBefore) << "no ok rows before the unplug";
  EXPECT_TRUE(seen.noBoard) << "no no-board rows after the unplug";
  EXPECT_EQ(exitStatus, 0);
  EXPECT_NE(heard.find("volmira/e2e/availability online"), std::string::npos);
  EXPECT_TRUE(heardOffline()) << "no offline after the clean end";

  // One state a row, in order, each with its row's time and status.
  const std::vector<State> states = StatesHeard(heard);
  ASSERT_EQ(states.size(), rows.size());
  int noBoard = 0;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    EXPECT_EQ(states[k].elapsed, rows[k].elapsed) << "state " << k;
    EXPECT_EQ(states[k].status, rows[k].status) << "state " << k << ": " << rows[k].line;
    noBoard += states[k].status == "no-board" ? 1 : 0;
  }
  EXPECT_GE(noBoard, 3);
}

}  // namespace
}  // namespace volmira::e2e
