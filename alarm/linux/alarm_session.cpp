/*
 * Takes each row along a fixed path: the runner is polled for earlier commands, the judge decides
 * on the row, the commands it calls for are started, and the notes gathered on the way are
 * appended to the row.
 */
#include "alarm/linux/alarm_session.h"

#include <stdexcept>
#include <utility>

#include "alarm/linux/command_notes.h"

namespace volmira::alarm {
namespace {

void AddNote(std::string& notes, const std::string& note) {
  if (note.empty()) return;
  if (!notes.empty()) notes += "; ";
  notes += note;
}

const setup::Setup& Checked(const std::shared_ptr<const setup::Setup>& setup) {
  if (!setup) throw std::invalid_argument("an alarm session without a setup");
  return *setup;
}

}  // namespace

// setup_ is declared before judge_, so it is already filled when Checked reads it.
AlarmSession::AlarmSession(std::shared_ptr<const setup::Setup> setup)
    : setup_(std::move(setup)), judge_(Checked(setup_)) {}

std::array<std::optional<bool>, 4> AlarmSession::Apply(CsvRow& row, BootClock::time_point now) {
  lastEvents_.clear();
  const std::vector<setup::AlarmSetup>& alarms = setup_->alarms;
  if (alarms.empty()) return {};

  // Polling comes before any start: an ended command frees its key, so this same row can start
  // that alarm's command again.
  std::string notes;
  // A command's end is told in the row of the run that sees it, before what
  // this row itself brings about.
  for (const CommandEvent& event : runner_.Poll(now)) {
    for (const setup::AlarmSetup& alarm : alarms) {
      if (alarm.id == event.key) AddNote(notes, CommandEventNote(alarm.name, event));
    }
  }

  Verdict verdict = judge_.Judge(FactsOfRow(row));
  for (const AlarmEvent& event : verdict.events) {
    AddNote(notes, event.note);
    // Matched by alarm index, so a failed start is noted right after its own alarm's event.
    for (const CommandToStart& command : verdict.commands) {
      if (command.alarm != event.alarm) continue;
      const setup::AlarmSetup& alarm = alarms.at(command.alarm);
      const CommandStart start = runner_.Start(alarm.id, command.argv, command.environment, now);
      AddNote(notes, CommandStartNote(alarm.name, start));
    }
  }
  lastEvents_ = std::move(verdict.events);

  if (!notes.empty()) {
    if (!row.note.empty()) row.note += "; ";
    row.note += notes;
  }
  return verdict.outputs;
}

}  // namespace volmira::alarm
