/*
 * Keeps the marks sorted by time in a bounded queue. Add raises an early time to the last mark's,
 * and Between needs that order for its two binary searches.
 */
#include "chartdata/alarm_marks.h"

#include <algorithm>

namespace volmira {

void AlarmMarks::Add(SampleTime time, bool raised, std::string name) {
  if (!marks_.empty()) time = std::max(time, marks_.back().time);
  marks_.push_back({time, raised, std::move(name)});
  ++added_;
  if (marks_.size() > kMaxMarks) marks_.pop_front();
}

std::pair<AlarmMarks::Iterator, AlarmMarks::Iterator> AlarmMarks::Between(SampleTime from,
                                                                          SampleTime to) const {
  const auto before = [](const ChartMark& mark, SampleTime time) { return mark.time < time; };
  const Iterator first = std::lower_bound(marks_.begin(), marks_.end(), from, before);
  // A `to` before `from` is raised to it, which gives an empty range.
  const Iterator last = std::lower_bound(first, marks_.end(), std::max(from, to), before);
  return {first, last};
}

}  // namespace volmira
