// Sequences of rows against the alarms of a setup, and the events they bring
// about, row by row.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "alarm/judge.h"
#include "setup/setup.h"

namespace volmira::alarm {
namespace {

using std::chrono::milliseconds;

constexpr RecordedStatus kOk = RecordedStatus::kOk;
constexpr RecordedStatus kNoBoard = RecordedStatus::kNoBoard;
constexpr RecordedStatus kNoAnswer = RecordedStatus::kNoAnswer;
constexpr RecordedStatus kStuck = RecordedStatus::kStuck;
constexpr RecordedStatus kLate = RecordedStatus::kLate;

// The constructor lets the tables write `{1000, kNoBoard}` or `{0, kOk, 31}` and leave out the
// values a row does not have.
struct Row {
  Row(int elapsed, RecordedStatus rowStatus, std::optional<double> value1 = std::nullopt,
      std::optional<double> value2 = std::nullopt)
      : elapsedMs(elapsed), status(rowStatus), in1(value1), in2(value2) {}

  // Counted from the start of the recording. An alarm's `for` is measured between these times, not
  // by the number of rows.
  int elapsedMs;
  RecordedStatus status;
  // Empty means the row has no value for the input, which is not the same as 0: a 0 V row can
  // raise a `below` alarm.
  std::optional<double> in1;
  std::optional<double> in2;
};

setup::Setup SetupOf(const std::string& text) {
  const setup::LoadResult result = setup::ParseSetup(text, "s.toml");
  if (!result.setup) {
    // The failure is recorded and an empty setup returned, so a mistyped setup fails its own case
    // and the remaining ones still run.
    ADD_FAILURE() << result.errors.front();
    return {};
  }
  return *result.setup;
}

// Each event as "<elapsed ms> <note>".
std::vector<std::string> EventsOf(const setup::Setup& setup, const std::vector<Row>& rows) {
  // One judge sees all the rows, because whether an alarm is raised and how long its condition has
  // held carry over from row to row. Each call makes a new one, so no sequence starts with the
  // state of another.
  AlarmJudge judge(setup);
  std::vector<std::string> events;
  for (const Row& row : rows) {
    const Verdict verdict =
        judge.Judge({row.status, milliseconds(row.elapsedMs), {row.in1, row.in2}, ""});
    // A row without events adds nothing to the list, so an expected list also says that the other
    // rows stay quiet.
    for (const AlarmEvent& event : verdict.events) {
      events.push_back(std::to_string(row.elapsedMs) + " " + event.note);
    }
  }
  return events;
}

// Rows a second apart from `fromMs`, each with the value of `in1`.
std::vector<Row> Seconds(int fromMs, const std::vector<std::optional<double>>& in1) {
  std::vector<Row> rows;
  for (const auto& value : in1) {
    // A missing value also makes the row a no-board row, so `std::nullopt` in a list stands for a
    // second without the board.
    rows.push_back({fromMs, value ? kOk : kNoBoard, value, std::nullopt});
    // Time moves on for rows without a value too, so the rows after a gap keep their real
    // distance.
    fromMs += 1000;
  }
  return rows;
}

// The text ends inside the alarm's table, so a case can append a `for` line and have it belong to
// "Hot". Values from 28 to 30, both included, neither raise nor clear.
const std::string kHot = R"([in1]
unit = "°C"
decimals = 1
gain = 20
[[alarm]]
name = "Hot"
input = 1
above = 30
clear_below = 28
)";

struct Sequence {
  const char* what;
  std::string setup;
  std::vector<Row> rows;
  // In the form EventsOf gives them, oldest first. The time in front pins the row that brought the
  // event about.
  std::vector<std::string> events;
};

// Levels are compared with the value itself, not with its rounded text: 30.04 raises though the
// note says 30.0, and 27.96 clears though it says 28.0. A `for` is met when the time from the
// first row that meets the condition to the current one reaches it. With 10 s, rows from 6000 to
// 15000 span 9 s and raise nothing, while one more at 16000 does.
TEST(JudgeSequences, RaisesAndClearsOnTheRowsThatSaySo) {
  // The clear count restarts as the raise count does: with 2 s, 27 at 3000 and 4000 is undone by
  // 29 at 5000, 27 at 6000 by the empty row at 7000, and only 8000 to 10000 clears. For a lost
  // board, no-board and no-answer count alike, late and stuck rows leave a raised alarm raised,
  // and an ok row clears it even without a value. In the one-minute case 0 to 59999 falls a
  // millisecond short, and the late row makes the count start again at 61000.
  const std::vector<Sequence> cases = {
      {"both levels are strict; the value with the input's decimals",
       kHot,
       Seconds(0, {29, 30, 30.04, 28.5, 28, 27.96, 31}),
       {"2000 alarm Hot raised: in1 30.0 °C above 30",
        "5000 alarm Hot cleared: in1 28.0 °C below 28",
        "6000 alarm Hot raised: in1 31.0 °C above 30"}},
      {"holds from the start: raised on the first row, nothing cleared before",
       kHot,
       Seconds(0, {35, 29, 27}),
       {"0 alarm Hot raised: in1 35.0 °C above 30",
        "2000 alarm Hot cleared: in1 27.0 °C below 28"}},
      {"held from the start for 10 s: raised once the rows span 10 s",
       kHot + "for = \"10s\"\n",
       Seconds(0, {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31}),
       {"10000 alarm Hot raised: in1 31.0 °C above 30"}},
      {"for 10 s, one row short: the rows span 9 s",
       kHot + "for = \"10s\"\n",
       Seconds(5000, {29, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 29, 31}),
       {}},
      {"for 10 s, exactly long enough: raised on the row 10 s after the first",
       kHot + "for = \"10s\"\n",
       Seconds(5000, {29, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31}),
       {"16000 alarm Hot raised: in1 31.0 °C above 30"}},
      {"for 10 s: rows further apart than the count need fewer of them",
       kHot + "for = \"10s\"\n",
       {{0, kOk, 31}, {9999, kOk, 31}, {10000, kOk, 31}},
       {"10000 alarm Hot raised: in1 31.0 °C above 30"}},
      {"a value between the levels restarts the count",
       kHot + "for = \"2s\"\n",
       Seconds(0, {31, 31, 29, 31, 31, 31}),
       {"5000 alarm Hot raised: in1 31.0 °C above 30"}},
      {"a row without a value keeps the state and restarts the count",
       kHot + "for = \"3s\"\n",
       Seconds(0, {31, 31, 31, std::nullopt, 31, 31, 31, 31}),
       {"7000 alarm Hot raised: in1 31.0 °C above 30"}},
      {"the clear condition is counted the same way",
       kHot + "for = \"2s\"\n",
       Seconds(0, {31, 31, 31, 27, 27, 29, 27, std::nullopt, 27, 27, 27, 31}),
       {"2000 alarm Hot raised: in1 31.0 °C above 30",
        "10000 alarm Hot cleared: in1 27.0 °C below 28"}},
      {"a raised alarm with no value keeps its state",
       kHot,
       Seconds(0, {31, std::nullopt, std::nullopt, 29, 27}),
       {"0 alarm Hot raised: in1 31.0 °C above 30",
        "4000 alarm Hot cleared: in1 27.0 °C below 28"}},
      {"below, clear_above, on input 2 in volts with the shortest text",
       "[[alarm]]\nname = \"Low supply\"\ninput = 2\nbelow = 1.5\nclear_above = 1.7\n",
       {{0, kOk, 3, 1.6},
        {1000, kOk, 3, 1.5},
        {2000, kOk, 3, 1.4901960784313726},
        {3000, kOk, 3, 1.7},
        {4000, kOk, std::nullopt, 1.7058823529411764},
        {5000, kOk, 3, 0}},
       {"2000 alarm Low supply raised: in2 1.4901960784313726 V below 1.5",
        "4000 alarm Low supply cleared: in2 1.7058823529411764 V above 1.7",
        "5000 alarm Low supply raised: in2 0 V below 1.5"}},
      {"a scaled input without a unit",
       "[in1]\ngain = 2\n[[alarm]]\nname = \"a\"\ninput = 1\nabove = 9.5\nclear_below = 9\n",
       Seconds(0, {9.75, 8}),
       {"0 alarm a raised: in1 9.75 above 9.5", "1000 alarm a cleared: in1 8 below 9"}},
      {"lost across no-board and no-answer rows, cleared by the first ok row",
       "[[alarm]]\nname = \"Gone\"\nboard = \"lost\"\n",
       {{0, kOk, 1},
        {1000, kNoBoard},
        {2000, kNoBoard},
        {3000, kNoAnswer},
        {4000, kLate},
        {5000, kOk, std::nullopt},
        {6000, kNoAnswer},
        {7000, kStuck},
        {8000, kOk, 1}},
       {"1000 alarm Gone raised: board lost (no-board)", "5000 alarm Gone cleared: board ok",
        "6000 alarm Gone raised: board lost (no-answer)", "8000 alarm Gone cleared: board ok"}},
      {"lost for a minute: a late row restarts the count",
       "[[alarm]]\nname = \"Gone\"\nboard = \"lost\"\nfor = \"1min\"\n",
       {{0, kNoBoard},
        {30000, kNoBoard},
        {59999, kNoBoard},
        {60000, kLate},
        {61000, kNoBoard},
        {121000, kNoAnswer},
        {122000, kOk, 1}},
       {"121000 alarm Gone raised: board lost (no-answer)"}},
      {"stuck: a lost row keeps it raised, an ok row clears it",
       "[[alarm]]\nname = \"Stuck\"\nboard = \"stuck\"\n",
       {{0, kNoBoard},
        {1000, kStuck},
        {2000, kStuck},
        {3000, kNoBoard},
        {4000, kOk, 2},
        {5000, kStuck}},
       {"1000 alarm Stuck raised: board stuck", "4000 alarm Stuck cleared: board ok",
        "5000 alarm Stuck raised: board stuck"}},
  };
  for (const Sequence& c : cases) {
    // EXPECT rather than ASSERT, so one wrong sequence does not hide the others.
    EXPECT_EQ(EventsOf(SetupOf(c.setup), c.rows), c.events) << c.what;
  }
}

// An hour of rows a second apart whose code wobbles 2 codes either side of
// the one that raises: 128, 129, 130, 129, 128, 127, 126, 127, ...
TEST(JudgeSequences, AWobbleAroundTheLevelRaisesOnceWithHysteresis) {
  // The counts are for the whole hour, with the raise level fixed at 127.5 and only the clear
  // level varied.
  struct Case {
    const char* clearBelow;
    std::size_t raises;
    std::size_t clears;
  };
  // Codes 126 and 127 between the levels, or none.
  const Case cases[] = {{"125.5", 1, 0}, {"127.5", 450, 450}};
  // The hour holds 3600 / 8 = 450 rounds of the wobble. Cleared below 125.5, the alarm raised by
  // the first 128 stays raised, as the lowest code is 126. Cleared below 127.5, each round raises
  // at 128 and clears at the first 127 after it. The levels lie halfway between codes, so the last
  // bits of a value cannot tip a comparison.
  for (const Case& c : cases) {
    // gain 51: a code's value is its code, give or take the last bits.
    const setup::Setup setup =
        SetupOf(std::string("[in1]\ngain = 51\n[[alarm]]\nname = \"w\"\ninput = 1\nabove = 127.5\n"
                            "clear_below = ") +
                c.clearBelow + "\n");
    constexpr std::array<std::uint8_t, 8> kWobble{128, 129, 130, 129, 128, 127, 126, 127};
    // New for each clear level, so the second case does not begin with the alarm still raised from
    // the first.
    AlarmJudge judge(setup);
    std::size_t raises = 0;
    std::size_t clears = 0;
    for (int second = 0; second < 3600; ++second) {
      const std::uint8_t code = kWobble[static_cast<std::size_t>(second) % kWobble.size()];
      // Only input 1 has an alarm; the 2.5 merely fills input 2.
      const Verdict verdict =
          judge.Judge({kOk, milliseconds(second * 1000), {setup.inputs[0].Value(code), 2.5}, ""});
      // The conditional yields the counter itself, not a copy, so the increment lands in `raises`
      // or `clears`.
      for (const AlarmEvent& event : verdict.events) ++(event.raised ? raises : clears);
    }
    EXPECT_EQ(raises, c.raises) << c.clearBelow;
    EXPECT_EQ(clears, c.clears) << c.clearBelow;
  }
}

}  // namespace
}  // namespace volmira::alarm
