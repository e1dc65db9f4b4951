#include "chartdata/sample_store.h"

#include <algorithm>
#include <limits>

namespace volmira {

namespace {

using namespace std::chrono_literals;

constexpr SampleTime Ms(std::chrono::milliseconds duration) {
  return duration.count();
}

constexpr SampleTime kNever = std::numeric_limits<SampleTime>::max();

// Floor division: sample times may be negative in principle.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

constexpr SampleTime FloorTo(SampleTime time, SampleTime width) {
  return FloorDiv(time, width) * width;
}

// A stretch without runs counts as a gap when it is this many times the usual
// spacing of runs, plus this slack for a run that took its full time bound.
constexpr double kHoleFactor = 3.0;
constexpr SampleTime kHoleSlack = 500;
// How fast the usual spacing follows a change of interval.
constexpr double kStepWeight = 0.125;
// How far the wall clock may stray from the steady one before the store
// dates its samples anew.
constexpr std::chrono::milliseconds kWallWaver{2};

}  // namespace

void ColumnSummary::AddSample(const RawInputs& raw) {
  for (std::size_t i = 0; i < raw.size(); ++i) {
    Input& input = inputs[i];
    const std::uint8_t value = raw[i];
    if (count == 0) {
      input.min = input.max = input.first = value;
    } else {
      input.min = std::min(input.min, value);
      input.max = std::max(input.max, value);
    }
    input.last = value;
    input.sum += value;
  }
  ++count;
  gapAfter = false;
}

void ColumnSummary::AddGap() {
  if (count == 0) gapBefore = true;
  gapAfter = true;
}

void ColumnSummary::Merge(const ColumnSummary& later) {
  if (later.count == 0) {
    if (later.gapAfter || later.gapBefore) AddGap();
    return;
  }
  if (count == 0) {
    const bool before = gapBefore || later.gapBefore;
    *this = later;
    gapBefore = before;
    return;
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    Input& input = inputs[i];
    const Input& other = later.inputs[i];
    input.min = std::min(input.min, other.min);
    input.max = std::max(input.max, other.max);
    input.last = other.last;
    input.sum += other.sum;
  }
  count += later.count;
  gapAfter = later.gapAfter;
}

SampleStore::SampleStore() {
  // Widths grow by four; each level keeps what the finer one has let go of.
  SampleTime width = Ms(15s);
  const std::array<SampleTime, 3> keeps{Ms(kFullResolution), Ms(24h * 31), Ms(24h * 366)};
  for (int i = 0; i < 12; ++i, width *= 4) {
    const auto index = static_cast<std::size_t>(i);
    levels_.push_back(Level{width, index < keeps.size() ? keeps[index] : 0, {}});
  }
}

void SampleStore::Clear() {
  samples_.clear();
  for (Level& level : levels_) level.buckets.clear();
  newest_.reset();
  oldest_ = 0;
  usualStep_ = 0;
  wallOffset_ = {};
  added_ = 0;
  ++dropped_;
}

std::chrono::system_clock::time_point SampleStore::WallAt(SampleTime time) const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::milliseconds(time)) +
      wallOffset_);
}

void SampleStore::Add(SampleTime time, std::chrono::system_clock::time_point wall,
                      const std::optional<RawInputs>& inputs) {
  bool hole = false;
  if (newest_) {
    time = std::max(time, *newest_);
    const SampleTime step = time - *newest_;
    if (usualStep_ > 0 &&
        static_cast<double>(step) > kHoleFactor * usualStep_ + static_cast<double>(kHoleSlack)) {
      hole = true;
    } else if (step > 0) {
      usualStep_ = usualStep_ == 0
                       ? static_cast<double>(step)
                       : usualStep_ + kStepWeight * (static_cast<double>(step) - usualStep_);
    }
  } else {
    oldest_ = time;
  }
  const bool first = !newest_.has_value();
  newest_ = time;
  const std::chrono::system_clock::duration offset =
      wall.time_since_epoch() - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                    std::chrono::milliseconds(time));
  // Both clocks are read apart and the sample time is in whole ms: their
  // difference wavers by a millisecond from run to run. Taken up only when
  // it moves further, the times of a view stay put from run to run.
  if (first || std::chrono::abs(offset - wallOffset_) > kWallWaver) wallOffset_ = offset;
  ++added_;
  Record(time, inputs, hole);
  Prune();
}

void SampleStore::Record(SampleTime time, const std::optional<RawInputs>& inputs, bool holeBefore) {
  if (holeBefore) {
    // The stretch without runs is told as a gap just before this sample.
    samples_.push_back(Sample{time, {}, false});
  }
  samples_.push_back(Sample{time, inputs.value_or(RawInputs{}), inputs.has_value()});
  for (Level& level : levels_) {
    const std::int64_t index = FloorDiv(time, level.width);
    if (level.buckets.empty() || level.buckets.back().index != index) {
      level.buckets.push_back(Bucket{index, {}});
    }
    ColumnSummary& summary = level.buckets.back().summary;
    if (holeBefore) summary.AddGap();
    if (inputs) {
      summary.AddSample(*inputs);
    } else {
      summary.AddGap();
    }
  }
}

void SampleStore::Prune() {
  const SampleTime newest = *newest_;
  // Each level lets go in whole buckets of the next level that keeps longer,
  // so that the two never both count a sample.
  const auto cutoff = [&](std::size_t level, SampleTime keep) {
    for (std::size_t next = level; next < levels_.size(); ++next) {
      if (levels_[next].keep == 0 || levels_[next].keep > keep) {
        return FloorTo(newest - keep, levels_[next].width);
      }
    }
    return newest - keep;
  };
  const SampleTime samplesFrom = cutoff(0, Ms(kFullResolution));
  while (!samples_.empty() && samples_.front().time < samplesFrom) {
    samples_.pop_front();
    ++dropped_;
  }
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    Level& level = levels_[i];
    if (level.keep == 0) continue;
    const SampleTime from = cutoff(i + 1, level.keep);
    while (!level.buckets.empty() && level.buckets.front().index * level.width < from) {
      level.buckets.pop_front();
      ++dropped_;
    }
  }
  SampleTime oldest = samples_.empty() ? newest : samples_.front().time;
  for (const Level& level : levels_) {
    if (!level.buckets.empty()) {
      oldest = std::min(oldest, level.buckets.front().index * level.width);
    }
  }
  oldest_ = std::max(oldest_, oldest);
}

int SampleStore::LevelFor(SampleTime columnWidth) const {
  int chosen = -1;
  for (std::size_t i = 0; i < levels_.size(); ++i) {
    if (levels_[i].width <= columnWidth) chosen = static_cast<int>(i);
  }
  return chosen;
}

SampleTime SampleStore::SettledBefore(SampleTime columnWidth) const {
  const int level = LevelFor(columnWidth);
  // A sample joins the newest one's column at the earliest. A bucket counts
  // where its middle falls, held back to the newest sample: the newest
  // bucket moves and grows, the ones before it no longer.
  if (level < 0) return Newest();
  return FloorTo(Newest(), levels_[static_cast<std::size_t>(level)].width);
}

bool SampleStore::AppendSamples(SampleTime from, SampleTime to, SampleTime columnWidth,
                                ColumnSummary& column) const {
  // Columns read the samples from the first whole bucket they hold on, as
  // Columns cuts its segments.
  if (LevelFor(columnWidth) >= 0 || samples_.empty() ||
      from < FloorTo(samples_.front().time, levels_.front().width)) {
    return false;
  }
  auto it = std::lower_bound(samples_.begin(), samples_.end(), from,
                             [](const Sample& s, SampleTime t) { return s.time < t; });
  for (; it != samples_.end() && it->time < to; ++it) {
    if (it->valid) {
      column.AddSample(it->raw);
    } else {
      column.AddGap();
    }
  }
  return true;
}

SampleTime SampleStore::LevelStart(int level) const {
  if (level < 0) return samples_.empty() ? kNever : samples_.front().time;
  const Level& found = levels_[static_cast<std::size_t>(level)];
  return found.buckets.empty() ? kNever : found.buckets.front().index * found.width;
}

void SampleStore::Accumulate(int level, SampleTime from, SampleTime to, SampleTime t0,
                             SampleTime t1, int n, std::vector<ColumnSummary>& columns) const {
  const SampleTime span = t1 - t0;
  const auto columnOf = [&](SampleTime at) -> int {
    if (at < t0 || at >= t1) return -1;
    return static_cast<int>((at - t0) * n / span);
  };
  if (level < 0) {
    auto it = std::lower_bound(samples_.begin(), samples_.end(), std::max(from, t0),
                               [](const Sample& s, SampleTime t) { return s.time < t; });
    const SampleTime end = std::min(to, t1);
    for (; it != samples_.end() && it->time < end; ++it) {
      const int column = columnOf(it->time);
      if (column < 0) continue;
      ColumnSummary& summary = columns[static_cast<std::size_t>(column)];
      if (it->valid) {
        summary.AddSample(it->raw);
      } else {
        summary.AddGap();
      }
    }
    return;
  }
  const Level& found = levels_[static_cast<std::size_t>(level)];
  const SampleTime first = std::max(from, t0 - found.width);
  auto it = std::lower_bound(
      found.buckets.begin(), found.buckets.end(), FloorDiv(first, found.width),
      [](const Bucket& bucket, std::int64_t index) { return bucket.index < index; });
  const SampleTime newest = Newest();
  for (; it != found.buckets.end(); ++it) {
    const SampleTime start = it->index * found.width;
    if (start >= to || start >= t1) break;
    if (start < from) continue;
    const int column = columnOf(std::min(start + found.width / 2, newest));
    if (column >= 0) columns[static_cast<std::size_t>(column)].Merge(it->summary);
  }
}

void SampleStore::Columns(SampleTime t0, SampleTime t1, int n,
                          std::vector<ColumnSummary>& columns) const {
  columns.assign(static_cast<std::size_t>(std::max(n, 0)), ColumnSummary{});
  if (n <= 0 || t1 <= t0 || Empty()) return;
  const SampleTime columnWidth = (t1 - t0) / n;

  // The chosen level serves the time it still holds; older time comes from
  // the next coarser levels, each up to where the finer one starts.
  struct Segment {
    int level;
    SampleTime from;
    SampleTime to;
  };
  std::array<Segment, 16> segments{};
  std::size_t segmentCount = 0;
  SampleTime to = kNever;
  const int top = static_cast<int>(levels_.size()) - 1;
  for (int level = LevelFor(columnWidth); level <= top && segmentCount < segments.size(); ++level) {
    if (level == top) {
      segments[segmentCount++] = {level, std::numeric_limits<SampleTime>::min(), to};
      break;
    }
    const SampleTime start = LevelStart(level);
    if (start == kNever) continue;
    const SampleTime boundary =
        std::min(FloorTo(start, levels_[static_cast<std::size_t>(level) + 1].width), to);
    if (boundary < to) segments[segmentCount++] = {level, boundary, to};
    to = boundary;
    if (to <= t0 - levels_.back().width) break;
  }
  for (std::size_t i = segmentCount; i-- > 0;) {
    Accumulate(segments[i].level, segments[i].from, segments[i].to, t0, t1, n, columns);
  }
}

std::size_t SampleStore::MemoryBytes() const {
  // std::deque allocates blocks of 512 bytes and a map of pointers to them.
  constexpr std::size_t kBlock = 512;
  const auto dequeBytes = [&](std::size_t count, std::size_t size) {
    const std::size_t perBlock = std::max<std::size_t>(1, kBlock / size);
    const std::size_t blocks = count / perBlock + 1;
    return blocks * kBlock + (blocks + 8) * sizeof(void*);
  };
  std::size_t bytes = sizeof(*this) + dequeBytes(samples_.size(), sizeof(Sample));
  for (const Level& level : levels_) {
    bytes += sizeof(Level) + dequeBytes(level.buckets.size(), sizeof(Bucket));
  }
  return bytes;
}

}  // namespace volmira
