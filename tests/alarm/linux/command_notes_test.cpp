// The texts a row's note gives an alarm's command, and the first line of its
// standard error as they carry it.

#include "alarm/linux/command_notes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>

namespace volmira {
namespace {

struct LineCase {
  const char* name;
  // What the command wrote, as raw bytes: it may hold control characters, broken UTF-8 or several
  // lines.
  std::string errorBytes;
  std::string line;
};

class FirstErrorLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(FirstErrorLineTest, IsTheFirstLineCleanedAndCut) {
  EXPECT_EQ(FirstErrorLine(GetParam().errorBytes), GetParam().line);
}

// The limit is 200 bytes, and a character is never split by it: after 199 x's the two-byte é would
// end at 201 and is dropped whole, while after 198 it ends at 200 and stays. Some literals are
// written in two pieces because a hex escape takes in every hex digit that follows: "\x01c" would
// be one character, not two.
INSTANTIATE_TEST_SUITE_P(
    Lines, FirstErrorLineTest,
    testing::Values(
        LineCase{"nothing", "", ""}, LineCase{"first of two", "boom\nsecond\n", "boom"},
        LineCase{"without a newline", "no newline", "no newline"},
        LineCase{"empty first line", "\nsecond\n", ""},
        LineCase{"crlf", "windows\r\nsecond", "windows"},
        LineCase{"tab and controls",
                 "a\tb\x01"
                 "c\x1b[0m\x7f",
                 "a b?c?[0m?"},
        LineCase{"the notes separator", "x; alarm Fan raised: y", "x, alarm Fan raised: y"},
        LineCase{"utf8 kept",
                 "température \xc3\xa9lev\xc3\xa9"
                 "e \xe2\x82\xac \xf0\x9f\x94\xa5",
                 "température élevée € \xf0\x9f\x94\xa5"},
        LineCase{"stray bytes",
                 "a\xff"
                 "b\x80"
                 "c",
                 "a?b?c"},
        LineCase{"overlong slash", "\xc0\xaf", "??"}, LineCase{"surrogate", "\xed\xa0\x80", "???"},
        LineCase{"beyond U+10FFFF", "\xf4\x90\x80\x80", "????"},
        LineCase{"sequence cut by the end", "ok \xe2\x82", "ok ??"},
        LineCase{"long line", std::string(250, 'x') + "\n", std::string(200, 'x')},
        LineCase{"exactly the limit", std::string(200, 'x') + "\nmore", std::string(200, 'x')},
        LineCase{"character across the limit", std::string(199, 'x') + "\xc3\xa9",
                 std::string(199, 'x')},
        LineCase{"character ending at the limit", std::string(198, 'x') + "\xc3\xa9y",
                 std::string(198, 'x') + "\xc3\xa9"},
        LineCase{"four bytes across the limit", std::string(197, 'x') + "\xf0\x9f\x94\xa5",
                 std::string(197, 'x')}),
    [](const testing::TestParamInfo<LineCase>& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        // GoogleTest does not accept spaces or plus signs in a parameter's name, so "beyond
        // U+10FFFF" becomes "beyond_U_10FFFF". A new case with other punctuation needs it replaced
        // here too, and names must still differ afterwards.
        if (c == ' ' || c == '+') c = '_';
      }
      return name;
    });

TEST(CommandStartNoteTest, SaysWhatKeptACommandFromStarting) {
  using Outcome = CommandStart::Outcome;
  // A command that started gives an empty text, so there is nothing to add to the row's note.
  EXPECT_EQ(CommandStartNote("fan", {Outcome::kStarted, 0}), "");
  EXPECT_EQ(CommandStartNote("fan", {Outcome::kStillRunning, 0}),
            "alarm fan command: still running");
  // The number beside the outcome is the errno of the failed start, and the note ends in the
  // system's message for it.
  EXPECT_EQ(CommandStartNote("hot tank", {Outcome::kCannotStart, ENOENT}),
            "alarm hot tank command: cannot start: No such file or directory");
  EXPECT_EQ(CommandStartNote("fan", {Outcome::kCannotStart, EACCES}),
            "alarm fan command: cannot start: Permission denied");
}

struct EventCase {
  const char* name;
  // The fields are given by position: after the kind come the exit code, the signal, the error
  // line and the time run.
  CommandEvent event;
  const char* note;
};

class CommandEventNoteTest : public testing::TestWithParam<EventCase> {};

TEST_P(CommandEventNoteTest, SaysWhatBecameOfTheCommand) {
  // The alarm's name comes from the first argument; the event's own "k" appears in none of the
  // notes.
  EXPECT_EQ(CommandEventNote("fan", GetParam().event), GetParam().note);
}

using Kind = CommandEvent::Kind;
using std::chrono::seconds;

// An exit code of -1 means there is none, and the signal is named instead; with signal 0 as well,
// an ended command's status is unknown. The terminated and killed cases carry the same -1 and 0,
// but there the kind decides the text, and only there does the time show.
INSTANTIATE_TEST_SUITE_P(
    Events, CommandEventNoteTest,
    testing::Values(EventCase{"exit_0",
                              {"k", Kind::kEnded, 0, 0, "", seconds{0}},
                              "alarm fan command ended: exit 0"},
                    EventCase{"exit_3_with_line",
                              {"k", Kind::kEnded, 3, 0, "no route to host", seconds{0}},
                              "alarm fan command ended: exit 3: no route to host"},
                    EventCase{"signal",
                              {"k", Kind::kEnded, -1, SIGTERM, "", seconds{0}},
                              "alarm fan command ended: killed by SIGTERM"},
                    EventCase{"signal_with_line",
                              {"k", Kind::kEnded, -1, SIGKILL, "half", seconds{0}},
                              "alarm fan command ended: killed by SIGKILL: half"},
                    EventCase{"unknown_status",
                              {"k", Kind::kEnded, -1, 0, "", seconds{0}},
                              "alarm fan command ended: status unknown"},
                    EventCase{"terminated",
                              {"k", Kind::kTerminated, -1, 0, "", seconds{60}},
                              "alarm fan command: SIGTERM after 60 s"},
                    EventCase{"killed",
                              {"k", Kind::kKilled, -1, 0, "", seconds{65}},
                              "alarm fan command: SIGKILL after 65 s"}),
    [](const testing::TestParamInfo<EventCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace volmira
