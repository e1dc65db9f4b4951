#pragma once

// Judges the alarms of a setup on each row, in the window and in a recording
// alike: which are raised or cleared by the row, the notes that say so, the
// outputs to set and the commands to start. Starts nothing itself.

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording/csv_format.h"
#include "setup/setup.h"

namespace volmira::alarm {

// What the judge needs of a row.
struct RowFacts {
  // None for a status the file does not know: neither ok nor a board away.
  std::optional<RecordedStatus> status = RecordedStatus::kOk;
  std::chrono::milliseconds elapsed{0};         // as the row's elapsed_s
  std::array<std::optional<double>, 2> values;  // in the inputs' units; none without a number
  std::string timeUtc;                          // as the row's time_utc
};

// The facts of a recorded row; a status the file does not know is judged as
// a row without a value.
RowFacts FactsOfRow(const CsvRow& row);

struct AlarmEvent {
  std::size_t alarm = 0;  // in the setup's alarms
  bool raised = false;    // false: cleared
  // "alarm Fan raised: in1 30.4 °C above 30; out1 1"
  std::string note;
  bool notify = false;
};

struct CommandToStart {
  std::size_t alarm = 0;
  std::vector<std::string> argv;
  // VOLMIRA_ALARM, VOLMIRA_STATE, VOLMIRA_VALUE, VOLMIRA_UNIT, VOLMIRA_TIME_UTC
  std::vector<std::pair<std::string, std::string>> environment;
};

// What one row brings about, alarms in the setup's order.
struct Verdict {
  std::vector<AlarmEvent> events;
  // Where two alarms set an output in the same row, the later in the setup wins.
  std::array<std::optional<bool>, 4> outputs;
  std::vector<CommandToStart> commands;

  // The events' notes joined with "; "; empty without events.
  std::string Note() const;
};

class AlarmJudge {
 public:
  explicit AlarmJudge(const setup::Setup& setup);

  // Rows in their order, elapsed never going back.
  Verdict Judge(const RowFacts& row);

  bool Raised(std::size_t alarm) const { return states_.at(alarm).raised; }

 private:
  struct State {
    bool raised = false;
    // The elapsed time of the first row of the present run of rows that argue
    // for the other state; none when the last row did not.
    std::optional<std::chrono::milliseconds> since;
  };

  std::vector<setup::AlarmSetup> alarms_;
  std::array<std::string, 2> units_;
  std::array<std::optional<int>, 2> decimals_;
  std::vector<State> states_;
};

}  // namespace volmira::alarm
