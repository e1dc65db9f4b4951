/*
 * Turns a recording file into a sample store, alarm marks and chart units in one call on the
 * caller's thread. Reading the file collects its rows and the marks in its notes; the marks then
 * get their rows' times, the rows fill the store, and the head's setup gives the units. Progress
 * and stop requests are handled in both the reading and the filling. Exceptions end up as fields
 * of the result.
 */
#include "chart/recording_load.h"

#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "alarm/alarm_note.h"
#include "recording/csv_row_parser.h"
#include "setup/setup.h"

namespace volmira {

namespace {

constexpr int kReadPercent = 90;
constexpr int kFullPercent = 100;
// Rows put in the store between two looks for a stop.
constexpr std::size_t kRowsPerStep = std::size_t{1} << 16;

}  // namespace

RecordingLoad LoadRecordingStore(const std::filesystem::path& path, const RecordingLoadHook& hook,
                                 const std::stop_token& stop,
                                 const std::function<void(int percent)>& percent) {
  // No percent equals -1, so the first value is reported even when it is 0; later ones only when
  // they differ from the last.
  int shown = -1;
  const auto show = [&](int value) {
    if (value == shown) return;
    shown = value;
    percent(value);
  };
  const RecordingProgress progress = [&](std::uint64_t done, std::uint64_t total) {
    if (hook) hook(done, total);
    if (stop.stop_requested()) return false;
    // Multiplied before dividing, as whole numbers would otherwise give 0 until the end: 1 of 3
    // gives 30. A total of 0 counts as read and avoids a division by zero.
    show(total == 0 ? kReadPercent : static_cast<int>(done * kReadPercent / total));
    return true;
  };
  RecordingLoad load;
  try {
    // The rows are known by their index here; their times once all are read.
    std::vector<std::pair<std::size_t, alarm::AlarmMark>> marks;
    const RecordingNotes notes = [&](std::size_t row, std::string_view note) {
      for (alarm::AlarmMark& mark : alarm::AlarmMarksOfNote(note)) {
        marks.emplace_back(row, std::move(mark));
      }
      // Bounded as the marks kept are, while the file is read.
      if (marks.size() >= 2 * AlarmMarks::kMaxMarks) {
        // Cut only at 20000 marks or more, back to the latest 10000, so that the erase does not
        // run for every note.
        marks.erase(marks.begin(), marks.end() - AlarmMarks::kMaxMarks);
      }
    };
    const RecordingRead read = ReadRecording(path, progress, notes);
    for (auto& [row, mark] : marks) {
      load.marks.Add(read.rows[row].elapsed.count(), mark.raised, std::move(mark.name));
    }
    auto store = std::make_unique<SampleStore>();
    for (std::size_t i = 0; i < read.rows.size(); ++i) {
      if (i % kRowsPerStep == 0) {
        if (stop.stop_requested()) throw RecordingReadCancelled();
        show(kReadPercent + static_cast<int>((kFullPercent - kReadPercent) * i / read.rows.size()));
      }
      const RecordedRow& row = read.rows[i];
      std::optional<RawInputs> inputs;
      // A row of another status goes in without inputs, which the store keeps as a gap.
      if (row.status == RecordedStatus::kOk) inputs = row.inputs;
      store->Add(row.elapsed.count(), row.time, inputs);
    }
    if (read.setup) {
      const setup::LoadResult parsed = setup::ParseSetup(read.setup->text, read.setup->path);
      if (parsed.setup) {
        load.units = UnitsOfRecording(*parsed.setup, read.rows);
      } else {
        // A setup that does not parse does not fail the load: the units stay volts and the errors
        // are handed on.
        for (const std::string& error : parsed.errors) {
          load.setupProblem += (load.setupProblem.empty() ? "" : "\n") + error;
        }
      }
    }
    // Handed over only once filled, so a refused or stopped load leaves the store null.
    load.store = std::move(store);
    load.cut = read.cut;
    load.rows = read.rows.size();
  } catch (const RecordingReadError& error) {
    load.error = error.Error();
  } catch (const RecordingReadCancelled&) {
    load.cancelled = true;
  } catch (const std::exception& error) {
    // Out of memory on a file too large, most likely.
    load.error = CsvReadError{0, CsvProblem::kUnreadable, {}, error.what(), 0};
  }
  return load;
}

}  // namespace volmira
