// A setup's alarms at work on rows as a run loop hands them over: the notes
// each row gets, the outputs it returns, and the commands it starts, as real
// /bin/sh processes.

#include "alarm/linux/alarm_session.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "setup/setup.h"

namespace volmira::alarm {
namespace {

using Outputs = std::array<std::optional<bool>, 4>;

const BootClock::time_point kStart = BootClock::time_point{} + std::chrono::hours{100};

// Bounds on waiting for a process, not expectations of how fast it goes.
constexpr std::chrono::milliseconds kNap{10};
constexpr int kPatientNaps = 3000;

std::shared_ptr<const setup::Setup> SetupOf(const std::string& text) {
  setup::LoadResult result = setup::ParseSetup(text, "s.toml");
  if (!result.setup) throw std::runtime_error(result.errors.front());
  return std::make_shared<const setup::Setup>(std::move(*result.setup));
}

// Row `second` of a recording at one row a second, in1 at `volts`.
CsvRow OkRow(int second, std::optional<double> volts, std::string note = {}) {
  CsvRow row;
  row.time = std::chrono::system_clock::time_point{} + std::chrono::seconds{second};
  row.elapsed = std::chrono::seconds{second};
  row.status = "ok";
  row.note = std::move(note);
  row.values = std::array<std::optional<double>, 2>{volts, 1.0};
  return row;
}

// A test's own folder, for the file that lets a command end.
class Folder {
 public:
  Folder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "volmira-session-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() { std::filesystem::remove_all(path_); }
  std::string File(const char* name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// "Fan" above 3 V sets out1 and runs `raiseScript`; below 2 V it clears out1.
std::string FanSetup(const std::string& raiseScript) {
  return R"([[alarm]]
name = "Fan"
input = 1
above = 3
clear_below = 2
outputs = { out1 = 1 }
command = ["/bin/sh", "-c", ")" +
         raiseScript + R"("]
[alarm.cleared]
outputs = { out1 = 0 }
)";
}

// Rows between the levels, which bring nothing about themselves, until one
// carries a note: that of a command's end. Its second, and the note.
std::pair<int, std::string> QuietRowsUntilNote(AlarmSession& session, int second) {
  for (int nap = 0; nap < kPatientNaps; ++nap, ++second) {
    CsvRow row = OkRow(second, 2.5);
    session.Apply(row, kStart + std::chrono::seconds{second});
    if (!row.note.empty()) return {second, row.note};
    std::this_thread::sleep_for(kNap);
  }
  ADD_FAILURE() << "no note came";
  return {second, {}};
}

TEST(AlarmSession, ARaiseSetsItsOutputsStartsItsCommandAndALaterRowSaysHowItEnded) {
  AlarmSession session(SetupOf(FanSetup("echo no fan here >&2; exit 3")));

  CsvRow quiet = OkRow(0, 2.5);
  EXPECT_EQ(session.Apply(quiet, kStart), Outputs{});
  EXPECT_EQ(quiet.note, "");

  CsvRow raising = OkRow(1, 3.5);
  EXPECT_EQ(session.Apply(raising, kStart + std::chrono::seconds{1}),
            (Outputs{true, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(raising.note, "alarm Fan raised: in1 3.5 V above 3; out1 1");
  ASSERT_EQ(session.LastEvents().size(), 1U);
  EXPECT_TRUE(session.LastEvents()[0].raised);
  EXPECT_TRUE(session.Raised(0));

  const auto [second, note] = QuietRowsUntilNote(session, 2);
  EXPECT_EQ(note, "alarm Fan command ended: exit 3: no fan here");
  EXPECT_TRUE(session.LastEvents().empty());

  // The end is told once; the clear that follows starts no command.
  CsvRow clearing = OkRow(second + 1, 1.5);
  EXPECT_EQ(session.Apply(clearing, kStart + std::chrono::seconds{second + 1}),
            (Outputs{false, std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(clearing.note, "alarm Fan cleared: in1 1.5 V below 2; out1 0");
  EXPECT_FALSE(session.Raised(0));
}

TEST(AlarmSession, ARaiseWhileItsCommandStillRunsIsNotedAndStartsNothing) {
  const Folder folder;
  const std::string go = folder.File("go");
  const std::string runs = folder.File("runs");
  AlarmSession session(SetupOf(
      FanSetup("echo run >> " + runs + "; while [ ! -e " + go + " ]; do sleep 0.01; done")));

  CsvRow first = OkRow(0, 3.5);
  session.Apply(first, kStart);
  EXPECT_EQ(first.note, "alarm Fan raised: in1 3.5 V above 3; out1 1");
  CsvRow clearing = OkRow(1, 1.5);
  session.Apply(clearing, kStart + std::chrono::seconds{1});
  EXPECT_EQ(clearing.note, "alarm Fan cleared: in1 1.5 V below 2; out1 0");
  CsvRow again = OkRow(2, 3.9);
  session.Apply(again, kStart + std::chrono::seconds{2});
  EXPECT_EQ(again.note,
            "alarm Fan raised: in1 3.9 V above 3; out1 1; alarm Fan command: still running");

  std::ofstream(go).put('\n');
  EXPECT_EQ(QuietRowsUntilNote(session, 3).second, "alarm Fan command ended: exit 0");
  std::ifstream started(runs);
  std::string text((std::istreambuf_iterator<char>(started)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "run\n");
}

struct NoteCase {
  const char* name;
  std::string setup;
  std::string rowNote;  // what the row said before the alarms
  std::optional<double> volts;
  std::string note;
  Outputs outputs;
};

class AlarmSessionNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(AlarmSessionNotes, AreAppendedToTheRowsOwn) {
  const NoteCase& c = GetParam();
  AlarmSession session(SetupOf(c.setup));
  CsvRow row = OkRow(0, c.volts, c.rowNote);
  EXPECT_EQ(session.Apply(row, kStart), c.outputs);
  EXPECT_EQ(row.note, c.note);
}

constexpr std::optional<bool> kNone = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Rows, AlarmSessionNotes,
    testing::Values(
        NoteCase{"AfterTheRowsNote",
                 FanSetup("exit 0"),
                 "resumed after 3 s",
                 3.5,
                 "resumed after 3 s; alarm Fan raised: in1 3.5 V above 3; out1 1",
                 {true, kNone, kNone, kNone}},
        NoteCase{"WithoutAValueNothing", FanSetup("exit 0"), "", std::nullopt, "", {}},
        NoteCase{"WithoutAlarmsNothing", "[in1]\nname = \"Tank\"\n", "kept", 4.9, "kept", {}},
        NoteCase{"ACommandThatCannotStart",
                 "[[alarm]]\nname = \"Pump\"\ninput = 1\nbelow = 1\nclear_above = 2\n"
                 "command = [\"/nonexistent/volmira-pump\"]\n",
                 "",
                 0.5,
                 "alarm Pump raised: in1 0.5 V below 1; "
                 "alarm Pump command: cannot start: No such file or directory",
                 {}}),
    [](const testing::TestParamInfo<NoteCase>& info) { return info.param.name; });

}  // namespace
}  // namespace volmira::alarm
