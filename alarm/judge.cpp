#include "alarm/judge.h"

#include <string_view>

#include "alarm/alarm_note.h"
#include "setup/value_text.h"

namespace volmira::alarm {
namespace {

using setup::AlarmCondition;
using setup::AlarmSetup;

// What a row says of an alarm's condition.
enum class Reading : std::uint8_t {
  kNone,     // nothing: no value, or a status that says nothing of the board
  kRaise,    // the condition that raises holds
  kClear,    // the condition that clears holds
  kBetween,  // neither: a value between the two levels
};

Reading Read(const AlarmSetup& alarm, const RowFacts& row) {
  switch (alarm.condition) {
    case AlarmCondition::kLost:
      if (row.status == RecordedStatus::kNoBoard || row.status == RecordedStatus::kNoAnswer) {
        return Reading::kRaise;
      }
      return row.status == RecordedStatus::kOk ? Reading::kClear : Reading::kNone;
    case AlarmCondition::kStuck:
      if (row.status == RecordedStatus::kStuck) return Reading::kRaise;
      return row.status == RecordedStatus::kOk ? Reading::kClear : Reading::kNone;
    case AlarmCondition::kInput:
      break;
  }
  const std::optional<double> value = row.values.at(alarm.input);
  if (!value) return Reading::kNone;
  // Both strict: a value at a level neither raises nor clears.
  if (alarm.above ? *value > alarm.level : *value < alarm.level) return Reading::kRaise;
  if (alarm.above ? *value < alarm.clearLevel : *value > alarm.clearLevel) return Reading::kClear;
  return Reading::kBetween;
}

struct Shown {
  std::string value;  // the value, or the board's status word
  std::string unit;   // empty for the board
};

}  // namespace

RowFacts FactsOfRow(const CsvRow& row) {
  RowFacts facts;
  facts.status.reset();
  for (auto status = static_cast<int>(RecordedStatus::kOk);
       status <= static_cast<int>(RecordedStatus::kResumed) && !facts.status; ++status) {
    const auto word = static_cast<RecordedStatus>(status);
    if (RecordedStatusWord(word) == row.status) facts.status = word;
  }
  facts.elapsed = ElapsedMilliseconds(row.elapsed);
  if (row.values && facts.status) facts.values = *row.values;
  facts.timeUtc = FormatUtc(row.time);
  return facts;
}

std::string Verdict::Note() const {
  std::string note;
  for (const AlarmEvent& event : events) {
    if (!note.empty()) note += "; ";
    note += event.note;
  }
  return note;
}

AlarmJudge::AlarmJudge(const setup::Setup& setup)
    : alarms_(setup.alarms), states_(setup.alarms.size()) {
  for (std::size_t i = 0; i < units_.size(); ++i) {
    units_[i] = setup.inputs[i].unit;
    decimals_[i] = setup.inputs[i].decimals;
  }
}

Verdict AlarmJudge::Judge(const RowFacts& row) {
  Verdict verdict;
  for (std::size_t i = 0; i < alarms_.size(); ++i) {
    const AlarmSetup& alarm = alarms_[i];
    State& state = states_[i];
    const Reading reading = Read(alarm, row);
    // A row that does not argue for the other state ends the run that was
    // counting towards `for`; the next one that does starts a new run.
    if (reading != (state.raised ? Reading::kClear : Reading::kRaise)) {
      state.since.reset();
      continue;
    }
    if (!state.since) state.since = row.elapsed;
    if (row.elapsed - *state.since < alarm.holdFor) continue;
    state.since.reset();
    state.raised = !state.raised;

    Shown shown;
    std::string note = StateNoteStart(alarm.name, state.raised);
    if (alarm.condition == AlarmCondition::kInput) {
      shown.value = setup::ShownValue(*row.values.at(alarm.input), decimals_.at(alarm.input));
      shown.unit = units_.at(alarm.input);
      // An alarm above a level is raised above it and clears below its other
      // level; one below, the other way round.
      const bool rising = alarm.above == state.raised;
      note += "in" + std::to_string(alarm.input + 1) + " " + shown.value +
              (shown.unit.empty() ? "" : " " + shown.unit) + (rising ? " above " : " below ") +
              setup::ShownValue(state.raised ? alarm.level : alarm.clearLevel, std::nullopt);
    } else {
      shown.value = row.status ? RecordedStatusWord(*row.status) : std::string_view();
      note += !state.raised                               ? "board ok"
              : alarm.condition == AlarmCondition::kStuck ? "board stuck"
                                                          : "board lost (" + shown.value + ")";
    }
    const setup::AlarmActions& actions = state.raised ? alarm.raised : alarm.cleared;
    for (std::size_t output = 0; output < actions.outputs.size(); ++output) {
      if (!actions.outputs[output]) continue;
      verdict.outputs[output] = actions.outputs[output];
      note += "; out" + std::to_string(output + 1) + (*actions.outputs[output] ? " 1" : " 0");
    }
    verdict.events.push_back({i, state.raised, std::move(note), actions.notify});
    if (!actions.command.empty()) {
      verdict.commands.push_back({i,
                                  actions.command,
                                  {{"VOLMIRA_ALARM", alarm.name},
                                   {"VOLMIRA_STATE", state.raised ? "raised" : "cleared"},
                                   {"VOLMIRA_VALUE", shown.value},
                                   {"VOLMIRA_UNIT", shown.unit},
                                   {"VOLMIRA_TIME_UTC", row.timeUtc}}});
    }
  }
  return verdict;
}

}  // namespace volmira::alarm
