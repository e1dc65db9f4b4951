/*
 * Pushes numbered rows through a StateQueue and compares what comes out as short texts: "3/2" is
 * row 3, told with two drops before it. Numbered makes the rows and Drain empties the queue, so
 * one comparison covers both the order and the drops told with a state.
 */
#include "mqtt/state_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace volmira::mqtt {
namespace {

CsvRow Numbered(int n) {
  CsvRow row;
  row.note = std::to_string(n);
  return row;
}

// What Take() gives until the queue is empty: "note/dropped-before".
std::vector<std::string> Drain(StateQueue& queue) {
  std::vector<std::string> taken;
  // Take() gives an empty result on an empty queue instead of waiting, which ends the loop.
  while (const auto state = queue.Take()) {
    taken.push_back(state->row.note + "/" + std::to_string(state->droppedBefore));
  }
  return taken;
}

TEST(StateQueue, AFullQueueDropsTheOldestAndCountsIt) {
  struct Case {
    std::size_t capacity;
    int pushed;
    std::vector<std::string> taken;
    std::uint64_t droppedTotal;
  };
  const Case cases[] = {
      {3, 2, {"1/0", "2/0"}, 0},
      {3, 3, {"1/0", "2/0", "3/0"}, 0},
      {3, 5, {"3/2", "4/0", "5/0"}, 2},
      {1, 4, {"4/3"}, 3},
      // A capacity of 0 would drop every state: it is taken as 1.
      {0, 2, {"2/1"}, 1},
  };
  for (const Case& c : cases) {
    StateQueue queue(c.capacity);
    for (int n = 1; n <= c.pushed; ++n) queue.Push(Numbered(n));
    EXPECT_EQ(queue.DroppedTotal(), c.droppedTotal) << c.capacity << "/" << c.pushed;
    EXPECT_EQ(Drain(queue), c.taken) << c.capacity << "/" << c.pushed;
  }
}

TEST(StateQueue, DropsAreToldOnceWithTheNextStateTaken) {
  StateQueue queue(2);
  for (int n = 1; n <= 4; ++n) queue.Push(Numbered(n));  // drops 1 and 2
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"3/2", "4/0"}));
  queue.Push(Numbered(5));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"5/0"}));
  // Telling the drops clears the count for the next state, not the total.
  EXPECT_EQ(queue.DroppedTotal(), 2u);
}

TEST(StateQueue, AStateLostAfterTakingCountsWithItsOwnDrops) {
  StateQueue queue(1);
  queue.Push(Numbered(1));
  queue.Push(Numbered(2));  // drops 1
  const auto lost = queue.Take();
  ASSERT_TRUE(lost);
  // The untold drop goes back with the loss: 1 + 1 = 2 wait for the next state, 4 more make 6. The
  // total counts the drop of 1 just once.
  queue.CountLost(*lost);  // 2 lost, and the drop of 1 was never told
  queue.CountLost(std::uint64_t{4});
  queue.Push(Numbered(3));
  EXPECT_EQ(Drain(queue), (std::vector<std::string>{"3/6"}));
  EXPECT_EQ(queue.DroppedTotal(), 6u);
}

}  // namespace
}  // namespace volmira::mqtt
