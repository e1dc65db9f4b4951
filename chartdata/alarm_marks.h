#pragma once

// The alarms' raises and clears on the chart's time axis, bounded however
// long the program runs or however many events a recording holds: the latest
// kMaxMarks are kept, the oldest let go first. No Qt.

#include <cstddef>
#include <deque>
#include <string>
#include <utility>

#include "chartdata/sample_store.h"

namespace volmira {

struct ChartMark {
  SampleTime time = 0;
  bool raised = false;  // false: cleared
  std::string name;

  friend bool operator==(const ChartMark&, const ChartMark&) = default;
};

class AlarmMarks {
 public:
  // A few days of an alarm flapping every minute; a name is at most 40
  // bytes, so about 1 MiB.
  static constexpr std::size_t kMaxMarks = 10000;

  // Marks come in time order, as the samples do; one earlier than the last
  // is taken as at the last one's time.
  void Add(SampleTime time, bool raised, std::string name);
  void Clear() { marks_.clear(); }

  bool Empty() const { return marks_.empty(); }
  std::size_t Size() const { return marks_.size(); }
  // Grows with every mark added, whether kept or not.
  std::size_t Added() const { return added_; }

  using Iterator = std::deque<ChartMark>::const_iterator;
  // The marks in [from, to), by a search on time.
  std::pair<Iterator, Iterator> Between(SampleTime from, SampleTime to) const;

 private:
  std::deque<ChartMark> marks_;
  std::size_t added_ = 0;
};

}  // namespace volmira
