// record --mqtt against a real mosquitto on loopback, on the simulated board
// and a clock that never waits: the broker gets every row the file gets, in
// order and field for field; with --remote-outputs it switches the board's
// outputs; a broker away at start is waited for while the file is made, and
// what trying again cannot mend leaves no file.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/commands.h"
#include "cli/publishing.h"
#include "exchange/sim/simulated_backend.h"
#include "mqtt/device_name.h"
#include "recording/csv_format.h"
#include "tests/cli/fake_record_clock.h"
#include "tests/support/json_reader.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_test_client.h"
#include "tests/support/recording_csv.h"

namespace volmira::cli {
namespace {

using volmira::test::CsvFile;
using volmira::test::ReadCsv;
using volmira::test::SplitCsvLine;

using namespace std::chrono_literals;
using volmira::sim::SimulatedBackend;
using volmira::sim::SimulatedBoard;
using volmira::sim::SimulatedBus;
using volmira::test::MosquittoBroker;
using volmira::test::MqttTestClient;
using volmira::test::ReceivedMessage;

constexpr auto kPatience = 30s;
const std::string kBase = "volmira/bench";

QStringList Arguments(const std::vector<std::string>& arguments) {
  QStringList list{QStringLiteral("volmira-cli")};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return list;
}

std::vector<ReceivedMessage> On(const std::vector<ReceivedMessage>& messages,
                                const std::string& topic) {
  std::vector<ReceivedMessage> found;
  std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
               [&](const ReceivedMessage& m) { return m.topic == topic; });
  return found;
}

class MqttRecordTest : public ::testing::Test {
 protected:
  MqttRecordTest() {
    environment_.makeBackend = [this] { return std::make_unique<SimulatedBackend>(bus_); };
    environment_.makeClock = [this] {
      auto clock = std::make_unique<test::FakeRecordClock>();
      clock->whileAsleep = [this, clock = clock.get()](std::int64_t sleep) {
        if (whileAsleep_) whileAsleep_(*clock, sleep);
      };
      return clock;
    };
    environment_.out = &out_;
    environment_.err = &err_;
    board_->inputReport = volmira::sim::Bytes({0, 128, 179, 0, 0, 0, 0, 0, 0});
  }

  int Run(std::vector<std::string> arguments) {
    const std::vector<std::string> broker{"--mqtt",         broker_.Url(), "--name", "bench",
                                          "--no-discovery", "--interval",  "10ms"};
    arguments.insert(arguments.begin(), broker.begin(), broker.end());
    arguments.insert(arguments.begin(), "record");
    return RunCli(Arguments(arguments), environment_);
  }

  // Records until `done` holds after a run, waiting between runs for the
  // broker's messages to arrive; false when kPatience passed first.
  bool RecordUntil(std::vector<std::string> arguments, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    bool reached = false;
    const auto previous = whileAsleep_;
    whileAsleep_ = [previous, deadline, &reached, &done](test::FakeRecordClock& clock,
                                                         std::int64_t sleep) {
      if (previous) previous(clock, sleep);
      reached = sleep > 1 && done();
      if (reached || std::chrono::steady_clock::now() > deadline) clock.stop = true;
      // Not a verdict: the broker's message is awaited, run after run.
      std::this_thread::sleep_for(2ms);
    };
    EXPECT_EQ(Run(std::move(arguments)), 0) << err_.str();
    // What the hook refers to ends here.
    whileAsleep_ = previous;
    return reached;
  }

  std::uint8_t LastOutputByte() const { return board_->writes.back()[1]; }

  MosquittoBroker broker_;
  MqttTestClient client_{broker_.Port()};
  std::shared_ptr<SimulatedBus> bus_ = std::make_shared<SimulatedBus>();
  std::shared_ptr<SimulatedBoard> board_ = bus_->Plug();
  CliEnvironment environment_;
  std::ostringstream out_;
  std::ostringstream err_;
  std::function<void(test::FakeRecordClock&, std::int64_t)> whileAsleep_;
  QTemporaryDir dir_;
};

TEST_F(MqttRecordTest, EachStateIsTheFileRowOfTheSameSlot) {
  client_.Subscribe(kBase + "/#");
  const std::string path = dir_.filePath(QStringLiteral("run.csv")).toStdString();
  // A suspend of three slots: late rows among the ok ones, then the board
  // unplugged, rows with a note.
  whileAsleep_ = [this](test::FakeRecordClock& clock, std::int64_t sleep) {
    if (sleep == 4) clock.now += 35ms;
    if (sleep == 7) bus_->Unplug(board_);
  };
  ASSERT_EQ(Run({"--count", "12", "-o", path}), 0) << err_.str();

  const CsvFile file = ReadCsv(path);
  ASSERT_EQ(file.rows.size(), 12U);
  const std::vector<ReceivedMessage> states =
      client_.WaitForCount(kBase + "/state", file.rows.size());
  ASSERT_EQ(states.size(), file.rows.size());
  const std::vector<std::string> names = [&] {
    std::vector<std::string> header = SplitCsvLine(file.header);
    header.push_back("dropped");
    return header;
  }();
  const std::vector<std::string> numbers{"elapsed_s", "in1_raw", "in1_volts", "in2_raw",
                                         "in2_volts"};
  std::vector<std::string> statuses;
  for (std::size_t row = 0; row < states.size(); ++row) {
    const auto json = volmira::test::ParseJson(states[row].payload);
    ASSERT_TRUE(json) << states[row].payload;
    ASSERT_EQ(json->Keys(), names) << states[row].payload;
    for (std::size_t field = 0; field < file.rows[row].size(); ++field) {
      const std::string& text = file.rows[row][field];
      const volmira::test::JsonValue& value = json->members[field].second;
      const bool number = std::find(numbers.begin(), numbers.end(), names[field]) != numbers.end();
      using Kind = volmira::test::JsonValue::Kind;
      const Kind kind = text.empty() ? Kind::kNull : number ? Kind::kNumber : Kind::kString;
      EXPECT_EQ(value.kind, kind) << "row " << row << " " << names[field];
      if (!text.empty()) {
        EXPECT_EQ(value.text, text) << "row " << row << " " << names[field];
      }
    }
    EXPECT_EQ(json->members.back().second.text, "0");
    statuses.push_back(file.rows[row][2]);
  }
  // The fixture showed what it is there for.
  for (const char* status : {"ok", "late", "no-board"}) {
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), status), statuses.end()) << status;
  }
  // A clean end says so.
  const auto said = client_.WaitUntil([&](const std::vector<ReceivedMessage>& messages) {
    const auto availability = On(messages, kBase + "/availability");
    return !availability.empty() && availability.back().payload == "offline";
  });
  EXPECT_EQ(volmira::test::Payloads(On(said, kBase + "/availability")).back(), "offline");
}

TEST_F(MqttRecordTest, RemoteOutputsSwitchTheBoardAndReportIt) {
  client_.Subscribe(kBase + "/#");
  bool sent = false;
  // Once the outputs the board took first are told: a later change could
  // otherwise come before they went out, and be told instead of them.
  whileAsleep_ = [this, &sent](test::FakeRecordClock&, std::int64_t) {
    if (!sent && !On(client_.Received(), kBase + "/out1").empty()) {
      client_.Publish(kBase + "/out1/set", "ON");
      sent = true;
    }
  };
  // --outputs 0,1,1,1 by default: 0x0E, out1 off.
  EXPECT_TRUE(RecordUntil({"--remote-outputs"}, [this] { return LastOutputByte() == 0x0F; }));
  const auto messages = client_.WaitUntil([&](const std::vector<ReceivedMessage>& received) {
    const auto out1 = On(received, kBase + "/out1");
    return !out1.empty() && out1.back().payload == "ON";
  });
  const std::vector<std::string> out1 = volmira::test::Payloads(On(messages, kBase + "/out1"));
  // As the board took the fields at start, then the command: said once
  // each, not after every run.
  EXPECT_EQ(out1, (std::vector<std::string>{"OFF", "ON"}));
  EXPECT_EQ(volmira::test::Payloads(On(messages, kBase + "/out2")).front(), "ON");
}

// A field stands for the bits its weighted value sets: 3 in field 1 is out1
// and out2, 16 in field 4 sets only bits the board has no output for. A
// command switches its one output and leaves the others as the board had them.
TEST_F(MqttRecordTest, ACommandKeepsTheOutputsTheWeightedFieldsGave) {
  client_.Subscribe(kBase + "/#");
  bool sent = false;
  whileAsleep_ = [this, &sent](test::FakeRecordClock&, std::int64_t) {
    if (!sent && !On(client_.Received(), kBase + "/out3").empty()) {
      client_.Publish(kBase + "/out3/set", "ON");
      sent = true;
    }
  };
  // 3 + 8 * 16 = 0x83 at start.
  EXPECT_TRUE(RecordUntil({"--remote-outputs", "--outputs", "3,0,0,16"},
                          [this] { return LastOutputByte() == 0x07; }));
  for (const auto& write : board_->writes) {
    EXPECT_TRUE(write[1] == 0 || write[1] == 0x83 || write[1] == 0x07) << int{write[1]};
  }
  const auto messages = client_.WaitUntil([&](const std::vector<ReceivedMessage>& received) {
    const auto out3 = On(received, kBase + "/out3");
    return !out3.empty() && out3.back().payload == "ON";
  });
  // All four are said again whenever one changes.
  for (const std::string output : {"/out1", "/out2"}) {
    for (const std::string& payload : volmira::test::Payloads(On(messages, kBase + output))) {
      EXPECT_EQ(payload, "ON") << output;
    }
  }
  EXPECT_EQ(volmira::test::Payloads(On(messages, kBase + "/out3")),
            (std::vector<std::string>{"OFF", "ON"}));
  EXPECT_EQ(volmira::test::Payloads(On(messages, kBase + "/out4")).front(), "OFF");
}

// An alarm switched out1 on, then the broker out2: the command switches its
// own output and leaves out1 as the alarm set it, the last to switch it.
TEST_F(MqttRecordTest, ACommandAfterAnAlarmKeepsWhatTheAlarmSwitched) {
  const std::string setup = dir_.filePath("fan.toml").toStdString();
  std::ofstream(setup) << "[[alarm]]\nname = \"Fan\"\ninput = 1\nabove = 2\nclear_below = 1\n"
                          "outputs = { out1 = 1 }\n";
  client_.Subscribe(kBase + "/#");
  bool sent = false;
  whileAsleep_ = [this, &sent](test::FakeRecordClock&, std::int64_t) {
    const std::vector<ReceivedMessage> out1 = On(client_.Received(), kBase + "/out1");
    if (!sent && !out1.empty() && out1.back().payload == "ON") {
      client_.Publish(kBase + "/out2/set", "ON");
      sent = true;
    }
  };
  // in1 at 2.51 V raises Fan on the first row: 0x00 in its run, 0x01 from
  // the next on.
  EXPECT_TRUE(RecordUntil({"--remote-outputs", "--outputs", "0,0,0,0", "--setup", setup},
                          [this] { return LastOutputByte() == 0x03; }));
  for (const auto& write : board_->writes) {
    EXPECT_TRUE(write[1] == 0 || write[1] == 0x01 || write[1] == 0x03) << int{write[1]};
  }
}

// The recording's raise and clear reach the alarm's retained topic, after the
// OFF every alarm starts with.
TEST_F(MqttRecordTest, AnAlarmsRaiseAndClearAreItsRetainedStates) {
  const std::string setup = dir_.filePath("fan.toml").toStdString();
  std::ofstream(setup) << "[[alarm]]\nname = \"Fan on\"\ninput = 1\nabove = 2\nclear_below = 1\n";
  const std::string topic = kBase + "/alarm/Fan_on";
  client_.Subscribe(kBase + "/alarm/#");
  // in1 at 2.51 V raises it on the first row; at 0.59 V the next rows clear it.
  whileAsleep_ = [this, &topic](test::FakeRecordClock&, std::int64_t) {
    const std::vector<ReceivedMessage> states = On(client_.Received(), topic);
    if (!states.empty() && states.back().payload == "ON") {
      board_->inputReport = volmira::sim::Bytes({0, 30, 179, 0, 0, 0, 0, 0, 0});
    }
  };
  EXPECT_TRUE(
      RecordUntil({"--setup", setup}, [&] { return On(client_.Received(), topic).size() >= 3; }));
  const std::vector<ReceivedMessage> states = On(client_.Received(), topic);
  EXPECT_EQ(volmira::test::Payloads(states), (std::vector<std::string>{"OFF", "ON", "OFF"}));
  // Kept for whoever subscribes later.
  MqttTestClient later(broker_.Port());
  later.Subscribe(topic);
  const std::vector<ReceivedMessage> kept = later.WaitForCount(topic, 1);
  ASSERT_EQ(kept.size(), 1U);
  EXPECT_EQ(kept[0].payload, "OFF");
  EXPECT_TRUE(kept[0].retained);
}

TEST_F(MqttRecordTest, AJunkCommandChangesNothing) {
  client_.Subscribe(kBase + "/#");
  whileAsleep_ = [this](test::FakeRecordClock&, std::int64_t sleep) {
    if (sleep != 1) return;
    client_.Publish(kBase + "/out1/set", "maybe");
    // Arrives after the junk: once it shows, the junk has been seen.
    client_.Publish(kBase + "/out4/set", "OFF");
  };
  EXPECT_TRUE(RecordUntil({"--remote-outputs"}, [this] { return LastOutputByte() == 0x06; }));
  for (const auto& write : board_->writes) EXPECT_EQ(write[1] & 0x01, 0) << int{write[1]};
  EXPECT_NE(err_.str().find("\"maybe\""), std::string::npos) << err_.str();
}

TEST_F(MqttRecordTest, WithoutRemoteOutputsACommandChangesNothing) {
  client_.Subscribe(kBase + "/#");
  std::int64_t routedAt = 0;
  std::int64_t lastSleep = 0;
  whileAsleep_ = [&](test::FakeRecordClock&, std::int64_t sleep) {
    lastSleep = sleep;
    if (sleep == 1) client_.Publish(kBase + "/out1/set", "ON");
    if (routedAt == 0 && !On(client_.Received(), kBase + "/out1/set").empty()) routedAt = sleep;
  };
  // The broker has passed the command on; a few more runs would show it.
  EXPECT_TRUE(RecordUntil({}, [&] { return routedAt > 0 && lastSleep >= routedAt + 3; }));
  // Each run's first report is all zeros; the others carry the outputs.
  for (const auto& write : board_->writes) {
    EXPECT_TRUE(write[1] == 0 || write[1] == 0x0E) << int{write[1]};
  }
  EXPECT_TRUE(On(client_.Received(), kBase + "/out1").empty());
}

TEST_F(MqttRecordTest, WithoutANameTheBoardGoesByTheHostAndItsPort) {
  environment_.usbPortPath = [](const std::string& board) -> std::optional<std::string> {
    if (board == "/dev/hidraw0") return "1-1.4";
    return std::nullopt;
  };
  const std::string base = "volmira/" + mqtt::DefaultDeviceName(mqtt::LocalHostName(), "1-1.4");
  client_.Subscribe(base + "/state");
  EXPECT_EQ(RunCli(Arguments({"record", "--mqtt", broker_.Url(), "--no-discovery", "--board",
                              "/dev/hidraw0", "--count", "2"}),
                   environment_),
            0)
      << err_.str();
  EXPECT_EQ(client_.WaitForCount(base + "/state", 2).size(), 2U);
}

// The machine came up before its broker: the recording starts, says so once,
// and the rows go out once the broker is there.
TEST_F(MqttRecordTest, ABrokerAwayAtStartIsWaitedForWhileRecording) {
  const std::string url = broker_.Url();
  broker_.Stop();  // its port is closed now
  const std::string path = dir_.filePath(QStringLiteral("run.csv")).toStdString();
  std::unique_ptr<MqttTestClient> listener;
  whileAsleep_ = [&](test::FakeRecordClock&, std::int64_t sleep) {
    if (sleep != 3) return;
    broker_.Start();
    listener = std::make_unique<MqttTestClient>(broker_.Port());
    listener->Subscribe(kBase + "/state");
  };
  EXPECT_TRUE(RecordUntil({"-o", path}, [&] { return listener && !listener->Received().empty(); }));
  const std::string said = err_.str();
  const std::string away = "volmira-cli: MQTT: cannot reach the broker at " + url +
                           " yet: the broker at 127.0.0.1:" + std::to_string(broker_.Port()) +
                           " refused the connection (is it running there?); publishing will "
                           "start when it comes\n";
  EXPECT_TRUE(said.starts_with(away)) << said;
  EXPECT_EQ(said.find("cannot reach", said.find("cannot reach") + 1), std::string::npos) << said;
  EXPECT_NE(said.find("volmira-cli: MQTT: connected to the broker at 127.0.0.1:" +
                      std::to_string(broker_.Port()) + "\n"),
            std::string::npos)
      << said;
  EXPECT_GE(ReadCsv(path).rows.size(), 3U);
}

// A refused login, a broker certificate that does not verify or a host name
// that does not exist: exit 1 with the reason before the file is made.
TEST_F(MqttRecordTest, WhatRetryingCannotMendLeavesNoFile) {
  MosquittoBroker guarded(volmira::test::BrokerSetup{.passwords = true, .tls = true});
  environment_.variable = [](const std::string& name) -> std::optional<std::string> {
    if (name == "VOLMIRA_MQTT_PASSWORD") return "wrong";
    return std::nullopt;
  };
  const std::string noSuchHost = "mqtt://" + std::string(64, 'a') + ".invalid";
  struct Case {
    std::vector<std::string> arguments;
    std::string reason;
  };
  const Case cases[] = {
      {{"--mqtt", guarded.Url(), "--username", "recorder"},
       "the broker at 127.0.0.1:" + std::to_string(guarded.Port()) +
           " refused the login: Connection Refused: not authorised."},
      {{"--mqtt", guarded.TlsUrl(), "--ca-file", guarded.OtherCaFile().string()},
       "the broker's TLS certificate at 127.0.0.1:" + std::to_string(guarded.TlsPort()) +
           " did not verify against " + guarded.OtherCaFile().string()},
      {{"--mqtt", noSuchHost},
       "cannot find the broker's host \"" + std::string(64, 'a') + ".invalid\""},
  };
  const std::string path = dir_.filePath(QStringLiteral("run.csv")).toStdString();
  for (const Case& c : cases) {
    err_.str("");
    std::vector<std::string> arguments{"record", "--name", "bench", "-o", path};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    EXPECT_EQ(RunCli(Arguments(arguments), environment_), 1) << c.arguments[1];
    const std::string expected =
        "volmira-cli: cannot reach the MQTT broker at " + c.arguments[1] + ": " + c.reason;
    EXPECT_TRUE(err_.str().starts_with(expected)) << err_.str();
    EXPECT_EQ(err_.str().find('\n'), err_.str().size() - 1) << err_.str();
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(out_.str(), "");
}

// The outputs are said as a board took them, never as the fields give them
// before any run: a run no board answered says nothing.
TEST(RecordPublishingOutputs, AreSaidOnlyOnceABoardTookThem) {
  MosquittoBroker broker;
  MqttTestClient watcher(broker.Port());
  watcher.Subscribe(kBase + "/#");
  mqtt::PublisherOptions options;
  options.url = broker.Url();
  options.name = "bench";
  options.discovery = false;
  options.remoteOutputs = true;
  std::ostringstream err;
  Console console(err);
  RecordPublishing publishing(options, console);
  publishing.Connect(OutputStates{"0", "1", "1", "1"});
  const auto isOutput = [](const ReceivedMessage& m) {
    return m.topic.starts_with(kBase + "/out") && !m.topic.ends_with("/set");
  };
  const auto publishAndWait = [&](int n) {
    CsvRow row;
    row.status = "no-board";
    row.note = "row " + std::to_string(n);
    publishing.Publish(std::span<const CsvRow>(&row, 1));
    // The outputs told before a state go out before it.
    return watcher.WaitUntil([&](const std::vector<ReceivedMessage>& received) {
      return std::any_of(received.begin(), received.end(), [&](const ReceivedMessage& m) {
        return m.topic == kBase + "/state" &&
               m.payload.find("\"row " + std::to_string(n) + "\"") != std::string::npos;
      });
    });
  };
  auto received = publishAndWait(1);
  EXPECT_EQ(std::count_if(received.begin(), received.end(), isOutput), 0);

  publishing.AfterRun(RunResult{});  // no board
  received = publishAndWait(2);
  EXPECT_EQ(std::count_if(received.begin(), received.end(), isOutput), 0);

  RunResult taken;
  taken.status = RunStatus::kOk;
  taken.outputs = 0x0E;
  publishing.AfterRun(taken);
  received = publishAndWait(3);
  std::vector<std::string> said;
  for (const ReceivedMessage& m : received) {
    if (isOutput(m)) said.push_back(m.topic.substr(kBase.size() + 1) + "=" + m.payload);
  }
  EXPECT_EQ(said, (std::vector<std::string>{"out1=OFF", "out2=ON", "out3=ON", "out4=ON"}));
}

}  // namespace
}  // namespace volmira::cli
