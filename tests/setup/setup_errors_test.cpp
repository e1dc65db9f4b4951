// Setup files that must not load, each with the words that say why and where.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "setup/setup.h"
#include "tests/support/recording_dir.h"

namespace volmira::setup {
namespace {

// Each case pairs a whole setup text with the complete list of messages it must give. Some hold
// one fault; others hold several, to show that checking goes on after the first one and that the
// messages come out in line order.
struct BadSetup {
  const char* text;
  std::vector<std::string> errors;
};

TEST(SetupErrors, SaysWhatIsWrongAndOnWhichLine) {
  // Several values sit just past a limit to pin it: decimals of 10 against 9, a name of 41
  // characters against 40. In the case with two CRs, name = "a" fills columns 1 to 10, so the CRs
  // are columns 11 and 12 and the parser stops at the second. Were each CR LF made LF before the
  // check for stray CRs, that text would end in an ordinary CR LF and load.
  const BadSetup cases[] = {
      {"name = \"a\"\n[in1\n",
       {"s.toml:2:5: Error while parsing table header: expected ']', saw '\\n'"}},
      {"name = 5\n", {"s.toml:1: name must be a string"}},
      // A CR that is not the start of a CR LF, even where taking out a CR LF
      // would leave one.
      {"name = \"a\"\r\r\n",
       {"s.toml:1:12: Error while parsing key-value pair: expected '\\n' after '\\r', saw '\\r'"}},
      {"colour = 1\n", {"s.toml:1: unknown key \"colour\""}},
      {"\n[in3]\nname = \"x\"\n", {"s.toml:2: unknown table [in3]"}},
      {"in1 = 3\n", {"s.toml:1: in1 must be a table ([in1])"}},
      {"[in1]\nofset = 2\n", {"s.toml:2: unknown key \"ofset\" in [in1]"}},
      {"[in2]\nname = 1\nunit = true\ndevice_class = []\n",
       {"s.toml:2: in2.name must be a string", "s.toml:3: in2.unit must be a string",
        "s.toml:4: in2.device_class must be a string"}},
      {"[in1]\ndecimals = 10\n[in2]\ndecimals = 2.0\n",
       {"s.toml:2: in1.decimals must be an integer from 0 to 9",
        "s.toml:4: in2.decimals must be an integer from 0 to 9"}},
      {"[in1]\ndecimals = -1\n", {"s.toml:2: in1.decimals must be an integer from 0 to 9"}},
      {"[in1]\ngain = \"2\"\n", {"s.toml:2: in1.gain must be a finite number"}},
      {"[in1]\noffset = nan\n", {"s.toml:2: in1.offset must be a finite number"}},
      {"[in1]\npoints = 3\n", {"s.toml:2: in1.points must be an array of [volts, value] pairs"}},
      {"[in1]\npoints = [[1, 0]]\n",
       {"s.toml:2: in1.points needs two or more [volts, value] pairs"}},
      {"[in1]\npoints = []\n", {"s.toml:2: in1.points needs two or more [volts, value] pairs"}},
      {"[in1]\npoints = [\n  [1, 0],\n  [2],\n]\n",
       {"s.toml:4: in1.points: each must be a pair [volts, value] of finite numbers"}},
      {"[in1]\npoints = [[1, 0], [2, inf]]\n",
       {"s.toml:2: in1.points: each must be a pair [volts, value] of finite numbers"}},
      {"[in1]\npoints = [\n  [1, 0],\n  [2.5, 1],\n  [2.5, 2],\n]\n",
       {"s.toml:5: in1.points: the volts must rise from one pair to the next (2.5 after 2.5)"}},
      {"[in1]\npoints = [[3, 0], [1, 1]]\n",
       {"s.toml:2: in1.points: the volts must rise from one pair to the next (1 after 3)"}},
      {"[in1]\nexpression = 5\n", {"s.toml:2: in1.expression must be a string"}},
      // The character is 1-based; an early end is just past the text.
      {"[in1]\nexpression = \"y * 2\"\n",
       {"s.toml:2: in1.expression, character 1: Unexpected token \"y\""}},
      {"[in1]\nexpression = \"x +\"\n",
       {"s.toml:2: in1.expression, character 4: Unexpected end of expression"}},
      {"[in1]\nexpression = \"\"\n", {"s.toml:2: in1.expression: Expression is empty."}},
      {"[in1]\nexpression = \"1,5*x\"\n",
       {"s.toml:2: in1.expression: 2 results, not one (a comma separates results; the "
        "decimal point is \".\")"}},
      {"[in1]\ngain = 2\nexpression = \"x\"\noffset = 1\n",
       {"s.toml:3: in1 has more than one scale (gain/offset and expression); give at most one"}},
      {"[in1]\npoints = [[0, 0], [5, 1]]\nexpression = \"x\"\noffset = 1\n",
       {"s.toml:3: in1 has more than one scale (points, expression and gain/offset); give at most "
        "one"}},
      {"[out1]\nname = 1\n[out4]\ncolor = \"red\"\n",
       {"s.toml:2: out1.name must be a string", "s.toml:4: unknown key \"color\" in [out4]"}},
      {"out2 = \"Pump\"\n", {"s.toml:1: out2 must be a table ([out2])"}},
      // By line, whatever the order of the tables; the scale of an input
      // with other faults is still checked.
      {"[in2]\nofset = 1\n[in1]\ndecimals = 11\nexpression = \"(\"\nname = \"a\"\nname2 = 1\n",
       {"s.toml:2: unknown key \"ofset\" in [in2]",
        "s.toml:4: in1.decimals must be an integer from 0 to 9",
        "s.toml:5: in1.expression, character 2: Unexpected end of expression",
        "s.toml:7: unknown key \"name2\" in [in1]"}},
      // Alarms.
      {"[alarm]\nname = \"a\"\n", {"s.toml:1: alarm must be tables, each [[alarm]]"}},
      {"alarm = 1\n", {"s.toml:1: alarm must be tables, each [[alarm]]"}},
      {"[[alarm]]\ninput = 1\nabove = 2\nclear_below = 1\n", {"s.toml:1: alarm needs a name"}},
      {"[[alarm]]\nname = \"a\"\n", {"s.toml:1: alarm needs an input or a board"}},
      {"[[alarm]]\nname = \"Fan/on\"\nboard = \"lost\"\n[[alarm]]\nname = \"\"\nboard = "
       "\"lost\"\n[[alarm]]\nname = \"12345678901234567890123456789012345678901\"\nboard = "
       "\"lost\"\n[[alarm]]\nname = 3\nboard = \"lost\"\n",
       {"s.toml:2: alarm.name must be 1 to 40 letters A-Z a-z, digits, spaces, \"-\" or \"_\"",
        "s.toml:5: alarm.name must be 1 to 40 letters A-Z a-z, digits, spaces, \"-\" or \"_\"",
        "s.toml:8: alarm.name must be 1 to 40 letters A-Z a-z, digits, spaces, \"-\" or \"_\"",
        "s.toml:11: alarm.name must be a string"}},
      {"[[alarm]]\nname = \"a\"\ninput = 3\nabove = 2\nclear_below = 1\n",
       {"s.toml:3: alarm.input must be 1 or 2"}},
      {"[[alarm]]\nname = \"a\"\ninput = \"in1\"\nabove = 2\nclear_below = 1\n",
       {"s.toml:3: alarm.input must be 1 or 2"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"gone\"\n",
       {"s.toml:3: alarm.board must be \"lost\" or \"stuck\""}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\nboard = \"lost\"\n",
       {"s.toml:4: alarm has both input and board; give one"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"stuck\"\nabove = 2\n",
       {"s.toml:4: alarm: a level is for an input, not a board"}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\n",
       {"s.toml:3: alarm.input needs above and clear_below, or below and clear_above"}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\nabove = 2\nbelow = 1\n",
       {"s.toml:5: alarm has both above and below; give one"}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\nabove = 30\n",
       {"s.toml:4: alarm.above needs clear_below too"}},
      {"[[alarm]]\nname = \"a\"\ninput = 2\nbelow = 1\n",
       {"s.toml:4: alarm.below needs clear_above too"}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\nabove = 30\nclear_above = 28\n",
       {"s.toml:5: alarm.clear_above goes with below; with above, give clear_below"}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\nbelow = 1\nclear_below = 2\n",
       {"s.toml:5: alarm.clear_below goes with above; with below, give clear_above"}},
      // The clear level on the wrong side of the level it clears.
      {"[[alarm]]\nname = \"a\"\ninput = 1\nabove = 30\nclear_below = 30.5\n",
       {"s.toml:5: alarm.clear_below must be at most above (30.5 is above 30)"}},
      {"[[alarm]]\nname = \"a\"\ninput = 2\nclear_above = 0.9\nbelow = 1\n",
       {"s.toml:4: alarm.clear_above must be at least below (0.9 is below 1)"}},
      {"[[alarm]]\nname = \"a\"\ninput = 1\nabove = nan\nclear_below = \"1\"\n",
       {"s.toml:4: alarm.above must be a finite number",
        "s.toml:5: alarm.clear_below must be a finite number"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\nfor = \"10\"\n[[alarm]]\nname = \"b\"\nboard = "
       "\"lost\"\nfor = 10\n[[alarm]]\nname = \"c\"\nboard = \"lost\"\nfor = \"1.5s\"\n",
       {"s.toml:4: alarm.for must be a whole number then ms, s, min or h, as \"10s\", at most 7 "
        "days",
        "s.toml:8: alarm.for must be a whole number then ms, s, min or h, as \"10s\", at most 7 "
        "days",
        "s.toml:12: alarm.for must be a whole number then ms, s, min or h, as \"10s\", at most 7 "
        "days"}},
      // On one line, by key: a table's keys are kept sorted.
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\noutputs = { out5 = 1, out1 = 2, out2 = true "
       "}\n",
       {"s.toml:4: alarm.outputs.out1 must be 0 or 1",
        "s.toml:4: alarm.outputs.out2 must be 0 or 1",
        "s.toml:4: alarm.outputs: unknown output \"out5\" (out1 to out4)"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\noutputs = 1\n",
       {"s.toml:4: alarm.outputs must be a table, as { out1 = 1 }"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\ncommand = \"/bin/true\"\n[[alarm]]\nname = "
       "\"b\"\nboard = \"lost\"\ncommand = []\n[[alarm]]\nname = \"c\"\nboard = "
       "\"lost\"\ncommand = [\"/bin/echo\", \"\"]\n",
       {"s.toml:4: alarm.command must be an array of one or more strings, none of them empty",
        "s.toml:8: alarm.command must be an array of one or more strings, none of them empty",
        "s.toml:12: alarm.command must be an array of one or more strings, none of them empty"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\nnotify = 1\ncolour = 1\n",
       {"s.toml:4: alarm.notify must be true or false",
        "s.toml:5: unknown key \"colour\" in [[alarm]]"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\n[alarm.cleared]\noutputs = { out6 = 0 "
       "}\nnotify = \"yes\"\ninput = 1\n",
       {"s.toml:5: alarm.cleared.outputs: unknown output \"out6\" (out1 to out4)",
        "s.toml:6: alarm.cleared.notify must be true or false",
        "s.toml:7: unknown key \"input\" in [alarm.cleared]"}},
      {"[[alarm]]\nname = \"a\"\nboard = \"lost\"\ncleared = 1\n",
       {"s.toml:4: alarm.cleared must be a table ([alarm.cleared])"}},
      // A space becomes "_" in the alarm's topic; names that differ in case
      // only make topics that differ.
      {"[[alarm]]\nname = \"Fan on\"\nboard = \"lost\"\n[[alarm]]\nname = \"fan on\"\nboard = "
       "\"lost\"\n[[alarm]]\nname = \"Fan_on\"\nboard = \"stuck\"\n[[alarm]]\nname = \"fan "
       "on\"\nboard = \"stuck\"\n",
       {"s.toml:8: alarm \"Fan_on\" has the topic id \"Fan_on\" of the alarm \"Fan on\" of line 2; "
        "give it another name",
        "s.toml:11: alarm \"fan on\" has the topic id \"fan_on\" of the alarm \"fan on\" of line "
        "5; "
        "give it another name"}},
  };
  // The checks are EXPECT rather than ASSERT, so one wrong case does not hide those after it. Each
  // prints the text of its case, because the cases carry no name.
  for (const BadSetup& c : cases) {
    // ParseSetup takes the text itself; "s.toml" is the label it puts before each message, and no
    // such file is written here.
    const LoadResult result = ParseSetup(c.text, "s.toml");
    // One fault withholds the whole setup. The case with a good in1.name beside decimals = 11 must
    // give no setup at all, not a partly filled one.
    EXPECT_FALSE(result.setup) << c.text;
    // Whole vectors are compared, so an extra, missing or swapped message fails just as a wrong
    // word does. A change to the wording or the order in the parser needs the same change in the
    // table.
    EXPECT_EQ(result.errors, c.errors) << c.text;
    EXPECT_TRUE(result.warnings.empty()) << c.text;
  }
}

// Twelve unknown keys must give exactly ten messages, with no closing line about the two left out.
TEST(SetupErrors, TellsTheFirstTen) {
  std::string text = "[in1]\n";
  for (int i = 0; i < 12; ++i) text += "key" + std::to_string(i) + " = 1\n";
  const LoadResult result = ParseSetup(text, "s.toml");
  // This must be an ASSERT: front and back of an empty vector are undefined.
  ASSERT_EQ(result.errors.size(), 10U);
  EXPECT_EQ(result.errors.front(), "s.toml:2: unknown key \"key0\" in [in1]");
  EXPECT_EQ(result.errors.back(), "s.toml:11: unknown key \"key9\" in [in1]");
}

// The bound is inclusive and counts bytes, line ends among them: 64 * 1024 = 65536 is still
// accepted.
TEST(SetupErrors, RefusesTextPastTheBound) {
  // 64 KiB of comment loads; one byte more does not.
  std::string text(65535, '#');
  // This line end is byte 65536. The text is then a single comment, which is valid TOML without
  // keys, so it also shows that a setup needs no key to load.
  text += '\n';
  EXPECT_TRUE(ParseSetup(text, "s.toml").setup);
  // A blank line is harmless in TOML, which leaves the size as the one ground for refusal.
  text += '\n';
  // The size is a fault of the text as a whole, so the message has the label but no line number.
  EXPECT_EQ(
      ParseSetup(text, "s.toml").errors,
      std::vector<std::string>{"s.toml: the file has 65537 bytes; a setup has at most 65536"});
}

using SetupFileTest = test::RecordingDirTest;

// LoadSetup reads the file itself, and its messages begin with the full path it was given. The
// test ends with a file that loads, so a LoadSetup that refused everything would not pass.
TEST_F(SetupFileTest, RefusesAFileItCannotReadOrTooLarge) {
  const auto missing = dir_ / "missing.toml";
  EXPECT_EQ(
      LoadSetup(missing).errors,
      std::vector<std::string>{missing.string() + ": cannot be read: No such file or directory"});
  // On Linux a folder can be opened for reading and it is the read that fails, with EISDIR. A
  // loader that checked the open alone could take the folder for an empty file.
  EXPECT_EQ(LoadSetup(dir_).errors,
            std::vector<std::string>{dir_.string() + ": cannot be read: Is a directory"});

  const auto large = dir_ / "large.toml";
  // The temporary stream is closed at the end of this statement, so all 65537 bytes, one past the
  // bound, are in the file before LoadSetup reads it.
  std::ofstream(large) << std::string(65536, '#') << "\n";
  // Unlike ParseSetup's message for a long text, this one states the limit but not the size found.
  EXPECT_EQ(LoadSetup(large).errors,
            std::vector<std::string>{
                large.string() + ": the file is larger than 65536 bytes, the most a setup has"});

  const auto good = dir_ / "good.toml";
  std::ofstream(good) << "[in1]\r\ngain = 2\r\n";
  const LoadResult result = LoadSetup(good);
  // The setup is dereferenced below, so the test must stop here without one. The message is
  // evaluated only on failure, when errors should have an entry to show.
  ASSERT_TRUE(result.setup) << result.errors.front();
  EXPECT_EQ(result.setup->path, good.string());
  // The text kept in the setup has plain LF line ends although the file has CR LF. Code that needs
  // the file's exact bytes cannot get them from here.
  EXPECT_EQ(result.setup->text, "[in1]\ngain = 2\n");
  // inputs[0] is [in1]. Raw 255 is 5 * 255 / 255 = 5 V, and a gain of 2 makes it 10; the offset
  // left out adds nothing.
  EXPECT_EQ(result.setup->inputs[0].Value(255), 10.0);
}

}  // namespace
}  // namespace volmira::setup
