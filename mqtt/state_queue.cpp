/*
 * Holds rows first in, first out, and hands the losses counted since the last Take to the next
 * one.
 */
#include "mqtt/state_queue.h"

#include <algorithm>

namespace volmira::mqtt {

// With 0, Push would pop from an empty deque.
StateQueue::StateQueue(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

void StateQueue::Push(CsvRow row) {
  if (rows_.size() == capacity_) {
    rows_.pop_front();
    ++droppedSinceTaken_;
    ++droppedTotal_;
  }
  rows_.push_back(std::move(row));
}

std::optional<QueuedState> StateQueue::Take() {
  if (rows_.empty()) return std::nullopt;
  QueuedState state{std::move(rows_.front()), droppedSinceTaken_};
  rows_.pop_front();
  droppedSinceTaken_ = 0;
  return state;
}

void StateQueue::CountLost(const QueuedState& state) {
  // A state taken with droppedBefore 2 adds 3 here but 1 to the total, which has those 2 already.
  droppedSinceTaken_ += state.droppedBefore + 1;
  ++droppedTotal_;
}

void StateQueue::CountLost(std::uint64_t states) {
  droppedSinceTaken_ += states;
  droppedTotal_ += states;
}

}  // namespace volmira::mqtt
