/*
 * Runs the simulator's command-line parser over two tables, one of lines it must accept and one of
 * lines it must refuse. An accepted line is compared with an Options built from the defaults plus
 * the changes that line should make, so a setting changed by accident can show up as well as one
 * missed. A refused line must throw UsageError with a message containing the piece of the line at
 * fault. A last test looks for the option names and a few related words in the usage text.
 */
#include "boardsim/options.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace volmira::boardsim {
namespace {

using Args = std::vector<std::string_view>;

Options Parse(const Args& args) {
  return ParseOptions(args);
}

// Shape and period keep their defaults, so a match also means that a plain number on the command
// line left those two alone.
Waveform Constant(std::uint8_t level) {
  Waveform wave;
  wave.level = level;
  return wave;
}

// The level keeps its default here, since a shape on the command line gives no level.
Waveform Periodic(WaveShape shape, double seconds) {
  Waveform wave;
  wave.shape = shape;
  wave.period = Seconds{seconds};
  return wave;
}

// The defaults with one change made by `change`.
template <typename Change>
Options Defaults(Change change) {
  // The change must take its Options by reference, as the lambdas below do; one taking a copy
  // would leave the defaults as they were.
  Options options;
  change(options);
  return options;
}

struct GoodLine {
  // Views of string literals, which last for the whole program, so the stored test parameters
  // never dangle.
  Args args;
  Options expected;
};

class OptionsAccepted : public testing::TestWithParam<GoodLine> {};

TEST_P(OptionsAccepted, GiveTheseSettings) {
  EXPECT_EQ(Parse(GetParam().args), GetParam().expected);
}

// An empty line gives the plain defaults. When an option is repeated the later value wins: 7 and
// then 8 for input 1 gives 8. A stall after 0 is accepted, whereas answering every 0 is refused in
// the table further down.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsAccepted,
    testing::Values(
        GoodLine{{}, Options{}}, GoodLine{{"--in1", "255", "--in2", "0"}, Defaults([](Options& o) {
                                            // 255 and 0 are the ends of the accepted range; 256
                                            // and -1 are among the refused lines.
                                            o.input1 = Constant(255);
                                            o.input2 = Constant(0);
                                          })},
        GoodLine{{"--in2", "36"}, Defaults([](Options& o) { o.input2 = Constant(36); })},
        GoodLine{{"--in1", "ramp", "--in2", "sine"}, Defaults([](Options& o) {
                   // A shape named without a colon gets a period of 10 seconds.
                   o.input1 = Periodic(WaveShape::Ramp, 10.0);
                   o.input2 = Periodic(WaveShape::Sine, 10.0);
                 })},
        GoodLine{{"--in1", "sine:0.5", "--in2", "ramp:4"}, Defaults([](Options& o) {
                   // The number after the colon is the period in seconds, and fractions are
                   // allowed.
                   o.input1 = Periodic(WaveShape::Sine, 0.5);
                   o.input2 = Periodic(WaveShape::Ramp, 4.0);
                 })},
        GoodLine{{"--in1", "7", "--in1", "8"},
                 Defaults([](Options& o) { o.input1 = Constant(8); })},
        GoodLine{{"--answer-every", "1"}, Defaults([](Options& o) { o.answerEvery = 1; })},
        GoodLine{{"--stall-after", "0"}, Defaults([](Options& o) { o.stallAfter = 0; })},
        GoodLine{{"--stall-after", "5"}, Defaults([](Options& o) { o.stallAfter = 5; })},
        GoodLine{{"--unplug-after", "2.5", "--replug-after", "0"}, Defaults([](Options& o) {
                   o.unplugAfter = Seconds{2.5};
                   o.replugAfter = Seconds{0.0};
                 })},
        GoodLine{{"--unplug-at", "close"}, Defaults([](Options& o) {
                   // Points other than an output carry the count 0.
                   o.unplugAt = {{UnplugPoint::kClose, 0}};
                 })},
        GoodLine{{"--unplug-at", "open,output:1,output:3,close"}, Defaults([](Options& o) {
                   // The list keeps the order in which it was typed, and each output entry carries
                   // its own number.
                   o.unplugAt = {{UnplugPoint::kOpen, 0},
                                 {UnplugPoint::kOutput, 1},
                                 {UnplugPoint::kOutput, 3},
                                 {UnplugPoint::kClose, 0}};
                 })},
        GoodLine{{"--unplug-at", "output:3+0.02,close+0,open+1.5"}, Defaults([](Options& o) {
                   // The part after the plus sign is a delay in seconds: "output:3+0.02" becomes
                   // output 3 with 0.02 s. An explicit +0 is accepted too.
                   o.unplugAt = {{UnplugPoint::kOutput, 3, Seconds{0.02}},
                                 {UnplugPoint::kClose, 0, Seconds{0.0}},
                                 {UnplugPoint::kOpen, 0, Seconds{1.5}}};
                 })},
        GoodLine{{"--unplug-at", "output:2,output:2", "--unplug-after", "1"},
                 Defaults([](Options& o) {
                   // A repeated point is kept as two entries, not merged, and a timed unplug can
                   // be given alongside the list.
                   o.unplugAt = {{UnplugPoint::kOutput, 2}, {UnplugPoint::kOutput, 2}};
                   o.unplugAfter = Seconds{1.0};
                 })},
        GoodLine{{"--help"}, Defaults([](Options& o) { o.help = true; })},
        GoodLine{{"--in2", "7", "--version"}, Defaults([](Options& o) {
                   // Asking for the version or the help does not discard the options given before
                   // it.
                   o.input2 = Constant(7);
                   o.version = true;
                 })},
        GoodLine{{"--in1", "3", "-h"}, Defaults([](Options& o) {
                   o.input1 = Constant(3);
                   o.help = true;
                 })}));

struct BadLine {
  Args args;
  std::string_view named;  // the part of the message that points at the mistake
};

class OptionsRejected : public testing::TestWithParam<BadLine> {};

TEST_P(OptionsRejected, NameTheMistake) {
  try {
    Parse(GetParam().args);
    // FAIL records the failure and returns from the test, so the catch below is not involved. An
    // exception of another type is not caught here either and fails the test.
    FAIL() << "accepted";
  } catch (const UsageError& error) {
    // A substring search, so the wording around the named piece can change freely. The message is
    // printed if the piece is missing.
    EXPECT_NE(std::string_view(error.what()).find(GetParam().named), std::string_view::npos)
        << error.what();
  }
}

// Levels must be whole numbers from 0 to 255 with no leading space, and periods must be above
// zero. "inf" is refused as a delay although common number parsers read it. An empty item at
// either end of a list is an error, and outputs count from 1, so "output:0" fails. Where the
// faulty piece is itself empty, as in "close," or "output:3+", the message is searched for the
// option's name instead.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, OptionsRejected,
    testing::Values(
        BadLine{{"--in1"}, "--in1"}, BadLine{{"--in1", "256"}, "256"},
        BadLine{{"--in1", "-1"}, "-1"}, BadLine{{"--in2", "1.5"}, "1.5"},
        BadLine{{"--in2", " 5"}, " 5"}, BadLine{{"--in1", "square"}, "square"},
        BadLine{{"--in1", "sine:0"}, "sine"}, BadLine{{"--in1", "ramp:-2"}, "ramp"},
        BadLine{{"--in1", "ramp:"}, "ramp"}, BadLine{{"--in1", "sine:4s"}, "4s"},
        BadLine{{"--answer-every", "0"}, "--answer-every"},
        BadLine{{"--stall-after", "-1"}, "--stall-after"},
        BadLine{{"--unplug-after", "soon"}, "soon"}, BadLine{{"--unplug-after", "inf"}, "inf"},
        BadLine{{"--replug-after", "-1"}, "--replug-after"},
        BadLine{{"--unplug-at", "later"}, "later"}, BadLine{{"--unplug-at", ""}, "--unplug-at"},
        BadLine{{"--unplug-at", "close,"}, "--unplug-at"},
        BadLine{{"--unplug-at", ",open"}, "--unplug-at"},
        BadLine{{"--unplug-at", "output"}, "output"},
        BadLine{{"--unplug-at", "output:0"}, "output:0"},
        BadLine{{"--unplug-at", "output:-1"}, "output:-1"},
        BadLine{{"--unplug-at", "output:2x"}, "output:2x"},
        BadLine{{"--unplug-at", "open close"}, "open close"},
        BadLine{{"--unplug-at", "output:3+"}, "--unplug-at"},
        BadLine{{"--unplug-at", "output:3+soon"}, "soon"},
        BadLine{{"--unplug-at", "close+-1"}, "-1"}, BadLine{{"--unplug-at", "+0.5"}, "+0.5"},
        BadLine{{"--verbose", "1"}, "--verbose"}, BadLine{{"255"}, "255"}));

TEST(UsageText, DocumentsEveryOption) {
  const std::string text = UsageText("volmira-board-sim");
  // Besides the options, the text has to mention the two signals, the form of an output point and
  // the command that loads the uhid module.
  for (const std::string_view option :
       {"--in1", "--in2", "--answer-every", "--stall-after", "--unplug-after", "--replug-after",
        "--unplug-at", "output:N", "--help", "--version", "SIGUSR1", "SIGUSR2", "modprobe uhid"}) {
    // EXPECT lets the loop go on after a miss, so one run lists every missing word.
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace volmira::boardsim
