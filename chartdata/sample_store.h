#pragma once

// The inputs' history for the chart, bounded however long the program runs.
//
// Samples are kept as they came for the last 24 h of sample time. Behind them
// the store keeps min/max summaries in fixed time buckets that grow by four
// from level to level: 15 s buckets for the last 24 h, 1-minute buckets for
// the last 31 days, 4-minute buckets for the last 366 days, and 16-minute
// buckets and coarser for as long as the store lives (about 2 MiB a year). A
// query for one min/max pair per
// pixel column reads the coarsest level whose buckets still fit in a column,
// so it reads at most a few items per column whatever the span.
//
// A gap is a run without voltages (anything but "ok", pauses included), or a
// stretch without any run noticeably longer than the runs' usual spacing
// (the panel paused by an edit). A line is never drawn across one.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace volmira {

// Milliseconds on the store's own monotonic axis: the steady clock for live
// runs, the elapsed time of a recording.
using SampleTime = std::int64_t;

inline constexpr int kInputCount = 2;
using RawInputs = std::array<std::uint8_t, kInputCount>;

// What one pixel column (or one bucket) holds. `count` samples had voltages;
// the per-input fields are meaningful only when it is not zero.
struct ColumnSummary {
  struct Input {
    std::uint8_t min = 0;
    std::uint8_t max = 0;
    std::uint8_t first = 0;  // the earliest sample's value
    std::uint8_t last = 0;   // the latest sample's value
    std::uint64_t sum = 0;
  };
  std::array<Input, kInputCount> inputs{};
  std::uint32_t count = 0;
  bool gapBefore = false;  // a gap came before the first sample with voltages
  bool gapAfter = false;   // a gap came after the last one (or there is none)

  bool HasData() const { return count != 0; }
  // Nothing but gap: the column stays empty and breaks the line.
  bool IsGap() const { return count == 0 && gapAfter; }

  void AddSample(const RawInputs& raw);
  void AddGap();
  // Appends `later`, which covers the time after this one.
  void Merge(const ColumnSummary& later);
};

class SampleStore {
 public:
  SampleStore();

  // Samples come in time order; one that is earlier than the last is taken as
  // at the last one's time. `wall` is the wall-clock time of `time`, for the
  // axis labels. No inputs: a gap.
  void Add(SampleTime time, std::chrono::system_clock::time_point wall,
           const std::optional<RawInputs>& inputs);
  void Clear();

  bool Empty() const { return !newest_.has_value(); }
  // Times of the oldest and newest sample the store still knows of.
  SampleTime Oldest() const { return oldest_; }
  SampleTime Newest() const { return newest_.value_or(0); }
  std::int64_t SamplesAdded() const { return added_; }
  // Grows whenever the store lets go of samples or buckets, or is cleared:
  // as long as it does not, added samples change columns only at the newest
  // end, and a view may keep the columns it already has.
  std::int64_t Dropped() const { return dropped_; }
  // Columns `columnWidth` wide that end at or before this time stay as they
  // are while samples are added and nothing is dropped.
  SampleTime SettledBefore(SampleTime columnWidth) const;
  // Adds to `column` the samples in [from, to), one after the other, when a
  // column `columnWidth` wide reads them one by one there: what Columns
  // gives for a column is then what this gives for its pieces in turn.
  // False, and nothing added, where columns read buckets.
  bool AppendSamples(SampleTime from, SampleTime to, SampleTime columnWidth,
                     ColumnSummary& column) const;
  // The wall-clock time of a sample time, as the newest sample dates it (to
  // within 2 ms).
  std::chrono::system_clock::time_point WallAt(SampleTime time) const;

  // One summary per column over [t0, t1), column c covering
  // [t0 + c*(t1-t0)/n, t0 + (c+1)*(t1-t0)/n). A bucket counts in the column
  // its middle falls in. `columns` is resized to n; its capacity is reused.
  void Columns(SampleTime t0, SampleTime t1, int n, std::vector<ColumnSummary>& columns) const;

  // Bytes held by the samples and buckets (container overhead included).
  std::size_t MemoryBytes() const;

  static constexpr std::chrono::hours kFullResolution{24};

 private:
  struct Sample {
    SampleTime time;
    RawInputs raw;
    bool valid;
  };
  struct Bucket {
    std::int64_t index;  // start time / width
    ColumnSummary summary;
  };
  struct Level {
    SampleTime width;
    SampleTime keep;  // how long behind the newest sample; 0: for ever
    std::deque<Bucket> buckets;
  };

  void Record(SampleTime time, const std::optional<RawInputs>& inputs, bool holeBefore);
  void Prune();
  // The coarsest level whose buckets are no wider than `columnWidth`: -1 for
  // the samples themselves.
  int LevelFor(SampleTime columnWidth) const;
  // Where the data of a level starts (its oldest item), or max when empty.
  SampleTime LevelStart(int level) const;
  void Accumulate(int level, SampleTime from, SampleTime to, SampleTime t0, SampleTime t1, int n,
                  std::vector<ColumnSummary>& columns) const;

  std::deque<Sample> samples_;
  std::vector<Level> levels_;
  std::optional<SampleTime> newest_;
  SampleTime oldest_ = 0;
  double usualStep_ = 0;  // a moving average of the spacing of runs, ms
  std::chrono::system_clock::duration wallOffset_{};
  std::int64_t added_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace volmira
