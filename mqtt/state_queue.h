#pragma once

// The states waiting to be handed to the MQTT client. Bounded, so that a
// broker out of reach for hours costs a fixed amount of memory: when full the
// oldest state goes, since the newest tells more about the board now. What
// went is counted, for the next state sent and for the status line.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "recording/csv_format.h"

namespace volmira::mqtt {

struct QueuedState {
  CsvRow row;
  std::uint64_t droppedBefore = 0;  // states dropped since the one sent before it
};

// Not thread-safe: the publisher guards it with its own mutex.
class StateQueue {
 public:
  explicit StateQueue(std::size_t capacity);

  void Push(CsvRow row);
  // The oldest state, with the drops since the last state taken.
  std::optional<QueuedState> Take();
  // A state taken that could not be sent after all: it and its count of
  // drops are counted as dropped.
  void CountLost(const QueuedState& state);
  // States handed over whose delivery was given up; their own counts of
  // drops went out with them.
  void CountLost(std::uint64_t states);

  std::size_t Size() const { return rows_.size(); }
  std::uint64_t DroppedTotal() const { return droppedTotal_; }

 private:
  std::size_t capacity_;
  std::deque<CsvRow> rows_;
  std::uint64_t droppedSinceTaken_ = 0;
  std::uint64_t droppedTotal_ = 0;
};

}  // namespace volmira::mqtt
