// The topic prefixes the command line takes are the ones the publisher
// takes: a prefix one took and the other refused used to make every publish
// fail without a word.

#include <gtest/gtest.h>

#include <QStringList>
#include <string>
#include <string_view>

#include "cli/command_line.h"
#include "mqtt/publisher.h"

namespace volmira::cli {
namespace {

using namespace std::string_literals;

// Puts each prefix through ParseCommandLine, once for each of the two prefix options, and through
// the MqttPublisher constructor, once for each of the two option fields. One problem text serves
// both sides: each wraps the prefix in its own words and quotes, but the reason must be the same.
// The publisher is only constructed, never told to connect, so no broker is needed.
struct PrefixCase {
  std::string prefix;
  std::string problem;  // empty: taken
};

// GoogleTest finds this by argument-dependent lookup when it prints a case. PrintToString escapes
// control characters, so a tab in a prefix shows as \t.
void PrintTo(const PrefixCase& c, std::ostream* out) {
  *out << '\'' << ::testing::PrintToString(c.prefix) << "' " << c.problem;
}

class PrefixTest : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixTest, IsTakenOrRefusedAlikeByTheCommandLineAndThePublisher) {
  const PrefixCase& c = GetParam();
  // Bytes that are not UTF-8 reach the command line as U+FFFD already.
  const QString argument = QString::fromStdString(c.prefix);
  for (const char* option : {"--topic-prefix", "--discovery-prefix"}) {
    // True when decoding changed the bytes: "lab\xff" comes back as "lab" and the three bytes of
    // U+FFFD. The command line cannot be given such a prefix, so only the publisher is asked.
    // "lab\xc2\x85" survives the round trip and goes to both.
    if (argument.toStdString() != c.prefix) break;
    const ParsedCommandLine parsed = ParseCommandLine(
        {QStringLiteral("volmira-cli"), QStringLiteral("record"), QStringLiteral("--mqtt"),
         QStringLiteral("mqtt://localhost"), QString::fromLatin1(option), argument});
    if (c.problem.empty()) {
      EXPECT_EQ(parsed.outcome, ParsedCommandLine::Outcome::kRun) << option << ": " << parsed.error;
    } else {
      // For "lab 2" this expects --topic-prefix: 'lab 2' holds a space.
      EXPECT_EQ(parsed.error, option + ": '"s + c.prefix + "' " + c.problem);
    }
  }
  for (const bool discovery : {false, true}) {
    mqtt::PublisherOptions options;
    options.url = "mqtt://localhost";
    options.name = "bench-2";
    (discovery ? options.discoveryPrefix : options.topicPrefix) = c.prefix;
    // Both ways of going wrong are caught: a bad prefix that does not throw fails the check after
    // the constructor, and a good one that throws fails the comparison of the message.
    try {
      const mqtt::MqttPublisher publisher(options);
      EXPECT_EQ(c.problem, "") << "taken by the publisher";
    } catch (const mqtt::PublisherConfigError& error) {
      EXPECT_EQ(error.what(), "the topic prefix \"" + c.prefix + "\" " + c.problem);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Prefixes, PrefixTest,
    ::testing::Values(
        PrefixCase{"volmira", ""}, PrefixCase{"lab_2", ""}, PrefixCase{"Lab-2.east", ""},
        PrefixCase{"site1/volmira", ""}, PrefixCase{"a/b/c", ""},
        PrefixCase{"gewächshaus", ""},  // UTF-8
        PrefixCase{std::string(200, 'p'), ""},
        PrefixCase{std::string(201, 'p'), "is longer than 200 bytes"},
        PrefixCase{"", "must not be empty"}, PrefixCase{"+", "holds + or #, MQTT's wildcards"},
        PrefixCase{"a/+/b", "holds + or #, MQTT's wildcards"},
        PrefixCase{"#", "holds + or #, MQTT's wildcards"},
        PrefixCase{"lab#2", "holds + or #, MQTT's wildcards"},
        PrefixCase{"/volmira", "has an empty level: a / at either end, or //"},
        PrefixCase{"volmira/", "has an empty level: a / at either end, or //"},
        PrefixCase{"site1//volmira", "has an empty level: a / at either end, or //"},
        PrefixCase{"/", "has an empty level: a / at either end, or //"},
        PrefixCase{"$SYS", "starts with $, which brokers keep for their own topics"},
        PrefixCase{"$volmira", "starts with $, which brokers keep for their own topics"},
        PrefixCase{"lab 2", "holds a space"}, PrefixCase{"lab\t2", "holds a control character"},
        PrefixCase{"lab\x7f", "holds a control character"},
        PrefixCase{"lab\xc2\x85", "is not UTF-8 text"},  // U+0085, a C1 control
        PrefixCase{"lab\xff", "is not UTF-8 text"},
        PrefixCase{"lab\xc3", "is not UTF-8 text"},         // cut short
        PrefixCase{"\xed\xa0\x80", "is not UTF-8 text"}));  // a surrogate

// A NUL cannot come on a command line; the publisher alone is asked.
TEST(PrefixWithNul, IsRefusedByThePublisher) {
  mqtt::PublisherOptions options;
  options.url = "mqtt://localhost";
  options.name = "bench-2";
  // The s suffix keeps all five characters. As a plain literal the text would end at the NUL,
  // leaving "lab", and the test would no longer cover a NUL.
  options.topicPrefix = "lab\0x"s;
  EXPECT_THROW(mqtt::MqttPublisher{options}, mqtt::PublisherConfigError);
}

}  // namespace
}  // namespace volmira::cli
