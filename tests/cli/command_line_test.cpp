// What volmira-cli accepts on its command line and how it refuses the rest:
// a usage error is exit 2, a one-line reason and where the usage is, before
// any board is touched.

#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/duration.h"

namespace volmira::cli {
namespace {

using namespace std::chrono_literals;

QStringList Arguments(const std::vector<std::string>& arguments) {
  QStringList list{QStringLiteral("volmira-cli")};
  for (const std::string& argument : arguments) list << QString::fromStdString(argument);
  return list;
}

struct DurationCase {
  std::string text;
  std::optional<std::int64_t> nanoseconds;  // none: refused
  std::string shown;
};

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, ReadsTheUnitsPeopleType) {
  const DurationCase& c = GetParam();
  const std::optional<ParsedDuration> parsed = ParseDuration(c.text);
  ASSERT_EQ(parsed.has_value(), c.nanoseconds.has_value()) << c.text;
  if (!parsed) return;
  EXPECT_EQ(parsed->value.count(), *c.nanoseconds);
  EXPECT_EQ(parsed->text, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DurationTest,
    ::testing::Values(
        DurationCase{"10ms", 10'000'000, "10 ms"}, DurationCase{"1s", 1'000'000'000, "1 s"},
        DurationCase{"2.5s", 2'500'000'000, "2.5 s"},
        DurationCase{"10min", 600'000'000'000, "10 min"},
        DurationCase{"1h", 3'600'000'000'000, "1 h"}, DurationCase{"0.5ms", 500'000, "0.5 ms"},
        DurationCase{"007s", 7'000'000'000, "007 s"},
        // Below a nanosecond is cut off, not rounded.
        DurationCase{"1.0000000019s", 1'000'000'001, "1.0000000019 s"},
        DurationCase{"0.1h", 360'000'000'000, "0.1 h"},
        DurationCase{"8784h", 8784 * 3'600'000'000'000, "8784 h"},
        DurationCase{"8785h", std::nullopt, ""},
        DurationCase{"99999999999999999999s", std::nullopt, ""}, DurationCase{"", std::nullopt, ""},
        DurationCase{"10", std::nullopt, ""}, DurationCase{"s", std::nullopt, ""},
        DurationCase{"1.s", std::nullopt, ""}, DurationCase{".5s", std::nullopt, ""},
        DurationCase{"1 s", std::nullopt, ""}, DurationCase{"-1s", std::nullopt, ""},
        DurationCase{"+1s", std::nullopt, ""}, DurationCase{"1sec", std::nullopt, ""},
        DurationCase{"1S", std::nullopt, ""}, DurationCase{"1e3ms", std::nullopt, ""},
        DurationCase{"1.5.5s", std::nullopt, ""}, DurationCase{"1,5s", std::nullopt, ""}));

const OutputStates kDefaultOutputs{"0", "1", "1", "1"};

// What a command line gives; a field left out holds what no option gives.
struct AcceptedCase {
  std::vector<std::string> arguments;
  Command command = Command::kRecord;
  std::int64_t intervalNs = 1'000'000'000;
  std::optional<std::int64_t> count{};
  std::optional<std::int64_t> durationNs{};
  OutputStates outputs = kDefaultOutputs;
  std::optional<std::string> board{};
  std::string file{};
  bool overwrite = false;
  bool splitDaily = false;
  std::optional<MqttSettings> mqtt{};
};

class AcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTest, GivesTheOptionsAsTyped) {
  const AcceptedCase& c = GetParam();
  const ParsedCommandLine parsed = ParseCommandLine(Arguments(c.arguments));
  ASSERT_EQ(parsed.outcome, ParsedCommandLine::Outcome::kRun) << parsed.error;
  const CliOptions& options = parsed.options;
  EXPECT_EQ(options.command, c.command);
  EXPECT_EQ(options.interval.value.count(), c.intervalNs);
  EXPECT_EQ(options.limit.count, c.count);
  EXPECT_EQ(options.limit.duration ? std::optional(options.limit.duration->count()) : std::nullopt,
            c.durationNs);
  EXPECT_EQ(options.outputs, c.outputs);
  EXPECT_EQ(options.board, c.board);
  EXPECT_EQ(options.file, c.file);
  EXPECT_EQ(options.overwrite, c.overwrite);
  EXPECT_EQ(options.splitDaily, c.splitDaily);
  EXPECT_EQ(options.mqtt, c.mqtt);
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, AcceptedTest,
    ::testing::Values(
        AcceptedCase{
            {"list"}, Command::kList, 1'000'000'000, {}, {}, kDefaultOutputs, {}, "", false, false},
        AcceptedCase{{"read", "--outputs", "$FF,0x1,-1, 2", "--board", "/dev/hidraw3"},
                     Command::kRead,
                     1'000'000'000,
                     {},
                     {},
                     {"$FF", "0x1", "-1", " 2"},
                     "/dev/hidraw3",
                     "",
                     false,
                     false},
        AcceptedCase{{"record"},
                     Command::kRecord,
                     1'000'000'000,
                     {},
                     {},
                     kDefaultOutputs,
                     {},
                     "",
                     false,
                     false},
        AcceptedCase{{"record", "--board", "any"},
                     Command::kRecord,
                     1'000'000'000,
                     {},
                     {},
                     kDefaultOutputs,
                     {},
                     "",
                     false,
                     false},
        // The shortest interval allowed.
        AcceptedCase{{"record", "--interval", "5ms", "--count", "3"},
                     Command::kRecord,
                     5'000'000,
                     3,
                     {},
                     kDefaultOutputs,
                     {},
                     "",
                     false,
                     false},
        AcceptedCase{{"record", "--interval=2.5s", "--duration", "1h", "-o", "-"},
                     Command::kRecord,
                     2'500'000'000,
                     {},
                     3'600'000'000'000,
                     kDefaultOutputs,
                     {},
                     "-",
                     false,
                     false},
        AcceptedCase{{"record", "-o", "run.csv", "--split", "daily", "--overwrite", "--board",
                      "0003:0925:1234.000B"},
                     Command::kRecord,
                     1'000'000'000,
                     {},
                     {},
                     kDefaultOutputs,
                     "0003:0925:1234.000B",
                     "run.csv",
                     true,
                     true}));

// Every form --help shows, long and short, "--opt value" and "--opt=value",
// with the values and units it names.
INSTANTIATE_TEST_SUITE_P(
    HelpForms, AcceptedTest,
    ::testing::Values(
        AcceptedCase{.arguments = {"read", "--outputs", "1,0,0,1"},
                     .command = Command::kRead,
                     .outputs = {"1", "0", "0", "1"}},
        AcceptedCase{.arguments = {"record", "--outputs=$FF,0x1F,0,1"},
                     .outputs = {"$FF", "0x1F", "0", "1"}},
        AcceptedCase{.arguments = {"read", "--board=/dev/hidraw3"},
                     .command = Command::kRead,
                     .board = "/dev/hidraw3"},
        AcceptedCase{.arguments = {"record", "--board", "0003:0925:1234.000B"},
                     .board = "0003:0925:1234.000B"},
        AcceptedCase{.arguments = {"record", "--board=usb:1-1.4"}, .board = "usb:1-1.4"},
        AcceptedCase{.arguments = {"read", "--board=any"}, .command = Command::kRead},
        // Only "any" stands for the first free board; anything else names one.
        AcceptedCase{.arguments = {"record", "--board", "none"}, .board = "none"},
        AcceptedCase{.arguments = {"record", "--interval", "10ms"}, .intervalNs = 10'000'000},
        AcceptedCase{.arguments = {"record", "--interval=1s"}, .intervalNs = 1'000'000'000},
        AcceptedCase{.arguments = {"record", "--interval", "2.5s"}, .intervalNs = 2'500'000'000},
        AcceptedCase{.arguments = {"record", "--interval=10min"}, .intervalNs = 600'000'000'000},
        AcceptedCase{.arguments = {"record", "--interval", "1h"}, .intervalNs = 3'600'000'000'000},
        AcceptedCase{.arguments = {"record", "--count", "1"}, .count = 1},
        AcceptedCase{.arguments = {"record", "--count=250"}, .count = 250},
        AcceptedCase{.arguments = {"record", "--duration", "10ms"}, .durationNs = 10'000'000},
        AcceptedCase{.arguments = {"record", "--duration=2.5s"}, .durationNs = 2'500'000'000},
        AcceptedCase{.arguments = {"record", "--duration", "10min"}, .durationNs = 600'000'000'000},
        AcceptedCase{.arguments = {"record", "-o", "run.csv"}, .file = "run.csv"},
        AcceptedCase{.arguments = {"record", "-o=run.csv"}, .file = "run.csv"},
        AcceptedCase{.arguments = {"record", "--output", "run.csv"}, .file = "run.csv"},
        AcceptedCase{.arguments = {"record", "--output=run.csv"}, .file = "run.csv"},
        AcceptedCase{.arguments = {"record", "--output=-"}, .file = "-"},
        // After "=" a value is a value, even one spelt like an option.
        AcceptedCase{.arguments = {"record", "--output=--help"}, .file = "--help"},
        AcceptedCase{.arguments = {"record", "-o", "run.csv", "--overwrite"},
                     .file = "run.csv",
                     .overwrite = true},
        AcceptedCase{.arguments = {"record", "--split=daily", "--output=run.csv"},
                     .file = "run.csv",
                     .splitDaily = true},
        // Options may come before the command too.
        AcceptedCase{.arguments = {"--interval", "10ms", "-o", "run.csv", "record"},
                     .intervalNs = 10'000'000,
                     .file = "run.csv"}));

// The broker's options, with what each leaves as it was.
INSTANTIATE_TEST_SUITE_P(
    MqttForms, AcceptedTest,
    ::testing::Values(
        AcceptedCase{.arguments = {"record", "--mqtt", "mqtt://broker.lan"},
                     .mqtt = MqttSettings{.url = "mqtt://broker.lan"}},
        // With a broker, -o - still means standard output.
        AcceptedCase{.arguments = {"record", "--mqtt=mqtt://[::1]:1884", "-o", "-"},
                     .file = "-",
                     .mqtt = MqttSettings{.url = "mqtt://[::1]:1884"}},
        AcceptedCase{
            .arguments = {"record", "--mqtt", "mqtts://broker.lan:8884", "--name", "greenhouse-2",
                          "--topic-prefix", "lab_2", "--qos", "0", "--no-discovery",
                          "--discovery-prefix", "ha", "--remote-outputs"},
            .mqtt = MqttSettings{.url = "mqtts://broker.lan:8884",
                                 .name = "greenhouse-2",
                                 .topicPrefix = "lab_2",
                                 .discoveryPrefix = "ha",
                                 .discovery = false,
                                 .remoteOutputs = true,
                                 .qos = 0}},
        AcceptedCase{.arguments = {"record", "--mqtt", "mqtts://broker.lan", "--ca-file", "ca.crt",
                                   "--cert", "me.crt", "--key", "me.key", "--qos=1"},
                     .mqtt = MqttSettings{.url = "mqtts://broker.lan",
                                          .caFile = "ca.crt",
                                          .certFile = "me.crt",
                                          .keyFile = "me.key"}},
        // A login in the clear is fine where it never leaves the machine, over
        // TLS, or when allowed outright.
        AcceptedCase{.arguments = {"record", "--mqtt", "mqtt://localhost", "--username", "rec",
                                   "--password-file", "pw"},
                     .mqtt = MqttSettings{.url = "mqtt://localhost",
                                          .username = "rec",
                                          .passwordFile = "pw"}},
        AcceptedCase{
            .arguments = {"record", "--mqtt", "mqtt://127.0.0.2:1883", "--username", "rec"},
            .mqtt = MqttSettings{.url = "mqtt://127.0.0.2:1883", .username = "rec"}},
        AcceptedCase{.arguments = {"record", "--mqtt", "mqtts://broker.lan", "--username", "rec"},
                     .mqtt = MqttSettings{.url = "mqtts://broker.lan", .username = "rec"}},
        AcceptedCase{.arguments = {"record", "--mqtt", "mqtt://broker.lan", "--username", "rec",
                                   "--allow-insecure"},
                     .mqtt = MqttSettings{.url = "mqtt://broker.lan", .username = "rec"}}));

// `mqtt forget` takes what reaches the broker and where the board's topics are.
INSTANTIATE_TEST_SUITE_P(
    MqttForgetForms, AcceptedTest,
    ::testing::Values(
        AcceptedCase{.arguments = {"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "g1"},
                     .command = Command::kMqttForget,
                     .mqtt = MqttSettings{.url = "mqtt://localhost", .name = "g1"}},
        AcceptedCase{.arguments = {"--name=g1", "mqtt", "--mqtt", "mqtts://broker.lan", "forget",
                                   "--topic-prefix", "lab", "--discovery-prefix", "ha", "--ca-file",
                                   "ca.crt", "--cert", "me.crt", "--key", "me.key", "--username",
                                   "rec", "--password-file", "pw"},
                     .command = Command::kMqttForget,
                     .mqtt = MqttSettings{.url = "mqtts://broker.lan",
                                          .name = "g1",
                                          .topicPrefix = "lab",
                                          .discoveryPrefix = "ha",
                                          .caFile = "ca.crt",
                                          .certFile = "me.crt",
                                          .keyFile = "me.key",
                                          .username = "rec",
                                          .passwordFile = "pw"}},
        AcceptedCase{
            .arguments = {"mqtt", "forget", "--mqtt", "mqtt://broker.lan", "--name", "g1",
                          "--username", "rec", "--allow-insecure"},
            .command = Command::kMqttForget,
            .mqtt = MqttSettings{.url = "mqtt://broker.lan", .name = "g1", .username = "rec"}}));

struct RefusedCase {
  std::vector<std::string> arguments;
  std::string error;  // the line after "volmira-cli: "
};

class RefusedTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTest, ExitsTwoWithReasonAndPointerToHelpBeforeTouchingABoard) {
  const RefusedCase& c = GetParam();
  std::ostringstream out;
  std::ostringstream err;
  int backends = 0;
  CliEnvironment environment;
  environment.makeBackend = [&backends]() -> std::unique_ptr<HidBackend> {
    ++backends;
    return nullptr;
  };
  environment.out = &out;
  environment.err = &err;

  EXPECT_EQ(RunCli(Arguments(c.arguments), environment), 2);
  EXPECT_EQ(backends, 0);
  EXPECT_EQ(out.str(), "");
  // Two lines, the usual way: the reason, then where the usage is.
  EXPECT_EQ(err.str(),
            "volmira-cli: " + c.error + "\nTry 'volmira-cli --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RefusedTest,
    ::testing::Values(
        RefusedCase{{}, "no command: list, read, record or mqtt forget"},
        RefusedCase{{"plot"}, "unknown command 'plot'"},
        RefusedCase{{"read", "now"}, "unexpected argument 'now'"},
        RefusedCase{{"record", "--bogus"}, "Unknown option 'bogus'."},
        RefusedCase{{"record", "--interval"}, "Missing value after '--interval'."},
        RefusedCase{{"record", "--interval", "4ms"},
                    "--interval: 4 ms is too short, the shortest is 5 ms"},
        RefusedCase{{"record", "--interval", "4.999999ms"},
                    "--interval: 4.999999 ms is too short, the shortest is 5 ms"},
        RefusedCase{{"record", "--interval", "10"},
                    "--interval: '10' is not a duration such as 10ms, 1s, 2.5s, 10min or 1h"},
        RefusedCase{{"record", "--interval", "0s"},
                    "--interval: '0s' is not a duration such as 10ms, 1s, 2.5s, 10min or 1h"},
        RefusedCase{{"record", "--duration", "soon"},
                    "--duration: 'soon' is not a duration such as 10ms, 1s, 2.5s, 10min or 1h"},
        RefusedCase{{"record", "--count", "0"}, "--count: '0' is not a whole number above 0"},
        RefusedCase{{"record", "--count", "-3"}, "--count: '-3' is not a whole number above 0"},
        RefusedCase{{"record", "--count", "ten"}, "--count: 'ten' is not a whole number above 0"},
        RefusedCase{{"record", "--count", "3", "--duration", "1s"},
                    "--count and --duration exclude each other"},
        // The window's own conversion error, for the first bad field.
        RefusedCase{{"record", "--outputs", "0,1,x,y"},
                    "'x' n'est pas une valeur entière correcte"},
        RefusedCase{{"read", "--outputs", "0,1,1,99999999999"},
                    "'99999999999' n'est pas une valeur entière correcte"},
        RefusedCase{{"read", "--outputs", "0,1,1,"}, "'' n'est pas une valeur entière correcte"},
        RefusedCase{{"read", "--outputs", "0,1,1"},
                    "--outputs takes four values, A,B,C,D: '0,1,1'"},
        RefusedCase{{"read", "--outputs", "0,1,1,1,1"},
                    "--outputs takes four values, A,B,C,D: '0,1,1,1,1'"},
        RefusedCase{{"read", "--board", ""}, "--board: empty ID"},
        RefusedCase{{"read", "--board", "usb:1-1.4:1.0"},
                    "--board: '1-1.4:1.0' is not a USB port such as 1-1.4"},
        RefusedCase{{"record", "--split", "weekly", "-o", "a.csv"},
                    "--split: 'weekly' is not daily"},
        RefusedCase{{"record", "--split", "daily"}, "--split daily needs a file (-o FILE)"},
        RefusedCase{{"record", "--split", "daily", "-o", "-"},
                    "--split daily needs a file (-o FILE)"},
        RefusedCase{{"read", "--count", "3"}, "--count does not apply to read"},
        RefusedCase{{"read", "-o", "a.csv"}, "--output does not apply to read"},
        RefusedCase{{"list", "--outputs", "1,1,1,1"}, "--outputs does not apply to list"},
        RefusedCase{{"list", "--board", "/dev/hidraw0"}, "--board does not apply to list"},
        RefusedCase{{"list", "--interval", "1s"}, "--interval does not apply to list"},
        RefusedCase{{"read", "--duration", "1s"}, "--duration does not apply to read"},
        RefusedCase{{"read", "--overwrite"}, "--overwrite does not apply to read"},
        RefusedCase{{"read", "--split", "daily"}, "--split does not apply to read"},
        RefusedCase{{"read", "--board="}, "--board: empty ID"},
        // An unset variable in "-o $FILE" must not turn into standard output.
        RefusedCase{{"record", "-o", ""}, "--output: empty FILE"},
        RefusedCase{{"record", "--output="}, "--output: empty FILE"},
        RefusedCase{{"record", "--split=weekly", "-o", "a.csv"}, "--split: 'weekly' is not daily"},
        RefusedCase{{"record", "--overwrite=yes"}, "Unexpected value after '--overwrite'."},
        RefusedCase{{"record", "--count=1.5"}, "--count: '1.5' is not a whole number above 0"},
        RefusedCase{{"record", "--duration", "0s"},
                    "--duration: '0s' is not a duration such as 10ms, 1s, 2.5s, 10min or 1h"},
        RefusedCase{{"record", "--interval=5 ms"},
                    "--interval: '5 ms' is not a duration such as 10ms, 1s, 2.5s, 10min or 1h"},
        // After "--" everything is an argument, --help included.
        RefusedCase{{"record", "--", "--help"}, "unexpected argument '--help'"}));

INSTANTIATE_TEST_SUITE_P(
    MqttCommandLines, RefusedTest,
    ::testing::Values(
        RefusedCase{{"record", "--mqtt", "http://broker.lan"},
                    "--mqtt: broker URL \"http://broker.lan\" must start with mqtt:// or "
                    "mqtts://"},
        RefusedCase{{"record", "--mqtt", "mqtt://rec:secret@broker.lan"},
                    "--mqtt: broker URL \"mqtt://rec:secret@broker.lan\" must not hold a user "
                    "name or password; give them in a file or the environment"},
        RefusedCase{{"record", "--mqtt"}, "Missing value after '--mqtt'."},
        // Never on the command line, where every user of the machine reads it.
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--password", "x"},
                    "Unknown option 'password'."},
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--name", "green house"},
                    "--name: the name \"green house\" may only hold letters A-Z a-z, digits, "
                    "\"-\" and \"_\""},
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--name="},
                    "--name: the name must not be empty"},
        // Every prefix refused is in mqtt_prefix_test.cpp; these show the line.
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--topic-prefix", ""},
                    "--topic-prefix: '' must not be empty"},
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--discovery-prefix", "ha#"},
                    "--discovery-prefix: 'ha#' holds + or #, MQTT's wildcards"},
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--qos", "2"},
                    "--qos: '2' is not 0 or 1"},
        RefusedCase{{"record", "--mqtt", "mqtts://broker.lan", "--cert", "me.crt"},
                    "--cert and --key go together"},
        RefusedCase{{"record", "--mqtt", "mqtts://broker.lan", "--key", "me.key"},
                    "--cert and --key go together"},
        RefusedCase{{"record", "--mqtt", "mqtt://broker.lan", "--ca-file", "ca.crt"},
                    "--ca-file, --cert and --key need an mqtts:// URL"},
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--username", ""},
                    "--username: empty value"},
        RefusedCase{{"record", "--mqtt", "mqtt://localhost", "--password-file", "pw"},
                    "--password-file needs --username"},
        RefusedCase{{"record", "--mqtt", "mqtt://broker.lan", "--username", "rec"},
                    "--username: the login would cross the network to broker.lan unencrypted; "
                    "use mqtts:// or add --allow-insecure"},
        RefusedCase{
            {"record", "--mqtt", "mqtt://[fe80::1]", "--username", "rec", "--password-file", "pw"},
            "--username: the login would cross the network to fe80::1 unencrypted; "
            "use mqtts:// or add --allow-insecure"},
        // Options of a broker that is not there would silently do nothing.
        RefusedCase{{"record", "--name", "greenhouse"}, "--name needs --mqtt URL"},
        RefusedCase{{"record", "--remote-outputs"}, "--remote-outputs needs --mqtt URL"},
        RefusedCase{{"record", "--allow-insecure", "-o", "a.csv"},
                    "--allow-insecure needs --mqtt URL"},
        RefusedCase{{"record", "--qos", "0"}, "--qos needs --mqtt URL"},
        RefusedCase{{"read", "--mqtt", "mqtt://localhost"}, "--mqtt does not apply to read"},
        RefusedCase{{"list", "--no-discovery"}, "--no-discovery does not apply to list"},
        RefusedCase{{"mqtt"}, "mqtt: no subcommand: forget"},
        RefusedCase{{"mqtt", "remember"}, "unknown command 'mqtt remember'"},
        RefusedCase{{"forget"}, "unknown command 'forget'"},
        RefusedCase{{"mqtt", "forget", "now", "--mqtt", "mqtt://localhost", "--name", "g1"},
                    "unexpected argument 'now'"},
        RefusedCase{{"mqtt", "forget", "--name", "g1"}, "--name needs --mqtt URL"},
        RefusedCase{{"mqtt", "forget"}, "mqtt forget needs --mqtt URL"},
        // Never a default name: it would clear this host's board unasked.
        RefusedCase{{"mqtt", "forget", "--mqtt", "mqtt://localhost"},
                    "mqtt forget needs --name NAME"},
        RefusedCase{{"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "a/b"},
                    "--name: the name \"a/b\" may only hold letters A-Z a-z, digits, \"-\" and "
                    "\"_\""},
        RefusedCase{{"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "g1", "--qos", "1"},
                    "--qos does not apply to mqtt forget"},
        RefusedCase{
            {"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "g1", "--remote-outputs"},
            "--remote-outputs does not apply to mqtt forget"},
        RefusedCase{
            {"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "g1", "--no-discovery"},
            "--no-discovery does not apply to mqtt forget"},
        RefusedCase{
            {"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "g1", "--board", "any"},
            "--board does not apply to mqtt forget"},
        RefusedCase{{"mqtt", "forget", "--mqtt", "mqtt://localhost", "--name", "g1", "-o", "a"},
                    "--output does not apply to mqtt forget"}));

TEST(InformationTest, HelpAndVersionGoToStandardOutput) {
  for (const auto& [argument, start] : std::vector<std::pair<std::string, std::string>>{
           {"--help", "Usage: "}, {"--version", "volmira-cli "}}) {
    std::ostringstream out;
    std::ostringstream err;
    CliEnvironment environment;
    environment.out = &out;
    environment.err = &err;
    EXPECT_EQ(RunCli(Arguments({argument}), environment), 0) << argument;
    EXPECT_EQ(out.str().substr(0, start.size()), start) << argument;
    EXPECT_EQ(out.str().back(), '\n') << argument;
    EXPECT_EQ(err.str(), "") << argument;
  }
}

struct InformationCase {
  std::vector<std::string> arguments;  // "FILE" stands for a file in a fresh directory
  bool help;                           // false: the version
};

class InformationWinsTest : public ::testing::TestWithParam<InformationCase> {};

// Asked for help or the version, the program says it and does nothing else,
// whatever else the command line holds, even where it is wrong.
TEST_P(InformationWinsTest, SaysItAndTouchesNothing) {
  const QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string file = dir.filePath(QStringLiteral("h.csv")).toStdString();
  std::vector<std::string> arguments = GetParam().arguments;
  for (std::string& argument : arguments) {
    if (argument == "FILE") argument = file;
  }
  std::ostringstream out;
  std::ostringstream err;
  // A command that went ahead would stop here, at its first step.
  int backends = 0;
  CliEnvironment environment;
  environment.makeBackend = [&backends]() -> std::unique_ptr<HidBackend> {
    ++backends;
    throw std::runtime_error("not to be used");
  };
  environment.out = &out;
  environment.err = &err;

  EXPECT_EQ(RunCli(Arguments(arguments), environment), 0) << err.str();
  EXPECT_EQ(backends, 0);
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(file)));
  EXPECT_EQ(err.str(), "");
  const std::string text = out.str();
  if (GetParam().help) {
    EXPECT_EQ(text.substr(0, 7), "Usage: ");
    EXPECT_NE(text.find("--interval <DUR>"), std::string::npos);
  } else {
    EXPECT_EQ(text.substr(0, 12), "volmira-cli ");
    EXPECT_EQ(text.find('\n'), text.size() - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, InformationWinsTest,
    ::testing::Values(InformationCase{{"-h"}, true}, InformationCase{{"--help-all"}, true},
                      InformationCase{{"-v"}, false},
                      InformationCase{{"record", "--help-all", "-o", "FILE", "--count", "2"}, true},
                      InformationCase{{"record", "-o", "FILE", "--count", "2", "-h"}, true},
                      InformationCase{{"record", "-o", "FILE", "--version"}, false},
                      InformationCase{{"list", "-v"}, false},
                      InformationCase{{"read", "--help"}, true},
                      // Where a value is due, the word is still a request.
                      InformationCase{{"record", "-o", "--help"}, true},
                      InformationCase{{"record", "--board", "-v", "-o", "FILE"}, false},
                      // Help first when both are asked.
                      InformationCase{{"--version", "--help"}, true},
                      // A command line wrong elsewhere.
                      InformationCase{{"plot", "--help"}, true},
                      InformationCase{{"record", "--bogus", "-h", "-o", "FILE"}, true},
                      InformationCase{{"record", "--count", "0", "-o", "FILE", "--version"}, false},
                      InformationCase{{"record", "-o", "FILE", "--help", "--interval"}, true}));

}  // namespace
}  // namespace volmira::cli
