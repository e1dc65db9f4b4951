// Reading back from a row's note which alarms it raised or cleared: notes as
// the judge writes them, among other notes, and text nobody wrote.

#include "alarm/alarm_note.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alarm/judge.h"
#include "setup/setup.h"

namespace volmira::alarm {
namespace {

// `marks` lists the expected alarms in the order the note names them, with true for raised and
// false for cleared. It is empty where the text must yield nothing.
struct NoteCase {
  const char* what;
  std::string note;
  std::vector<AlarmMark> marks;
};

// A mark needs "alarm " at the start of a part, a name of at most forty characters, then " raised:
// " or " cleared: ", space included. The last such word before the colon counts, so "Fan raised
// raised:" is the alarm "Fan raised". The NUL row passes its length, 19, because a string built
// from the bare literal would end at "alarm F" and never reach the rest.
const std::vector<NoteCase> kNotes = {
    {"raised", "alarm Fan raised: in1 30.4 °C above 30; out1 1", {{"Fan", true}}},
    {"cleared", "alarm Fan cleared: in1 27.9 °C below 28; out1 0", {{"Fan", false}}},
    {"board lost", "alarm Board gone raised: board lost (no board)", {{"Board gone", true}}},
    {"after other notes", "paused; resumed; alarm Fan raised: in1 31 °C above 30", {{"Fan", true}}},
    {"after a command's note",
     "alarm Fan command ended: exit 0; alarm Cold cleared: in1 46 above 45",
     {{"Cold", false}}},
    {"two in one row",
     "alarm Fan raised: in1 31 above 30; out1 1; alarm Pump-2 cleared: board ok",
     {{"Fan", true}, {"Pump-2", false}}},
    {"a name ending in raised", "alarm Fan raised raised: in1 31 above 30", {{"Fan raised", true}}},
    {"a name that is the word", "alarm raised cleared: board ok", {{"raised", false}}},
    {"quotes of a unit, unquoted", R"(alarm T_1 raised: in1 3 "u" above 2)", {{"T_1", true}}},
    {"forty characters",
     "alarm aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd raised: x",
     {{"aaaaaaaaaabbbbbbbbbbccccccccccdddddddddd", true}}},
    {"forty-one characters", "alarm aaaaaaaaaabbbbbbbbbbccccccccccddddddddddx raised: x", {}},
    {"a command's notes",
     "alarm Fan command: still running; alarm Fan command: SIGTERM after 60 s",
     {}},
    {"empty", "", {}},
    {"separators only", "; ; ;", {}},
    {"the start alone", "alarm ", {}},
    {"no name", "alarm  raised: x", {}},
    {"no word", "alarm Fan: x", {}},
    {"no colon", "alarm Fan raised", {}},
    {"no space after the colon", "alarm Fan raised:x", {}},
    {"not at a part's start", "note alarm Fan raised: x; xalarm Fan raised: x", {}},
    {"a semicolon in the name", "alarm Fan;raised: x", {}},
    {"a letter outside ASCII", "alarm Fän raised: x", {}},
    {"a NUL in the name", std::string("alarm F\0n raised: x", 19), {}},
    {"another word", "alarm Fan lowered: x", {}},
};

TEST(AlarmNoteTest, MarksOfNotes) {
  for (const NoteCase& row : kNotes) {
    // `row.what` names the failing row, since the loop goes on after a mismatch.
    EXPECT_EQ(AlarmMarksOfNote(row.note), row.marks) << row.what;
  }
}

TEST(AlarmNoteTest, HostileNotesYieldNothing) {
  // 1 << 20 is 1,048,576 semicolons with no space between them.
  EXPECT_TRUE(AlarmMarksOfNote(std::string(1 << 20, ';')).empty());
  std::string starts;
  // Each round opens a part with "alarm " and ends it before any name, 80,000 characters in all.
  for (int i = 0; i < 10000; ++i) starts += "alarm ; ";
  EXPECT_TRUE(AlarmMarksOfNote(starts).empty());
  // Well formed but for its name, which is far beyond forty characters.
  EXPECT_TRUE(AlarmMarksOfNote("alarm " + std::string(1 << 20, 'a') + " raised: x").empty());
}

// What the judge writes is what is read back.
TEST(AlarmNoteTest, JudgesNotesReadBack) {
  // One alarm's name ends in the word that also marks a raise, and its out1 text stands between
  // the two alarms' notes, so the reader has to get past both.
  const setup::LoadResult loaded = setup::ParseSetup(R"([in1]
unit = "°C"
gain = 20
[[alarm]]
name = "Fan raised"
input = 1
above = 30
clear_below = 28
outputs = { out1 = 1 }
[[alarm]]
name = "Hot"
input = 1
above = 29
clear_below = 27
)",
                                                     "s.toml");
  // This must be an ASSERT, as the next line dereferences the setup.
  ASSERT_TRUE(loaded.setup) << loaded.errors.front();
  AlarmJudge judge(*loaded.setup);
  const auto row = [](int ms, double value) {
    return RowFacts{RecordedStatus::kOk, std::chrono::milliseconds(ms), {value, {}}, ""};
  };
  // 31 is above both 30 and 29, so one row raises both alarms, noted in the setup's order.
  EXPECT_EQ(AlarmMarksOfNote(judge.Judge(row(0, 31)).Note()),
            (std::vector<AlarmMark>{{"Fan raised", true}, {"Hot", true}}));
  // 26 is below both 28 and 27, and without a `for` one row is enough to clear.
  EXPECT_EQ(AlarmMarksOfNote(judge.Judge(row(1000, 26)).Note()),
            (std::vector<AlarmMark>{{"Fan raised", false}, {"Hot", false}}));
}

}  // namespace
}  // namespace volmira::alarm
