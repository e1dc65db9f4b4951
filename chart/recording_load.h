#pragma once

// A recording read into a sample store, on the thread the chart window starts
// for it: a month of runs takes seconds, and the panel's runs must go on
// meanwhile. Nothing here touches a widget.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "chart/chart_units.h"
#include "chartdata/alarm_marks.h"
#include "chartdata/sample_store.h"
#include "recording/csv_reader.h"

namespace volmira {

// Called on the loading thread at every step of its progress, before it looks
// for a stop.
using RecordingLoadHook = std::function<void(std::uint64_t done, std::uint64_t total)>;

// How a load ended: a store, a refusal or a stop.
struct RecordingLoad {
  std::unique_ptr<SampleStore> store;  // when read
  // The alarms' raises and clears its notes tell of, at their rows' elapsed
  // time; the latest AlarmMarks::kMaxMarks of a recording that has more.
  AlarmMarks marks;
  RecordingCut cut = RecordingCut::kNone;
  std::size_t rows = 0;
  std::optional<CsvReadError> error;  // when refused
  bool cancelled = false;
  // Volts, or what the setup in the file's head makes of its inputs.
  ChartUnits units = VoltUnits();
  // Why the setup in the head does not load, the loader's errors a line
  // each; empty when it loads or there is none.
  std::string setupProblem;
};

// Reads the file at `path` into a store on the calling thread, with the
// units its head's setup gives. `percent` is
// called with each new percent of the way: reading and parsing the file up to
// 90, then filling the store up to 100.
RecordingLoad LoadRecordingStore(const std::filesystem::path& path, const RecordingLoadHook& hook,
                                 const std::stop_token& stop,
                                 const std::function<void(int percent)>& percent);

}  // namespace volmira
