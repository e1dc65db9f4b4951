#pragma once

// What the publisher's tests against a real broker share: options pointing
// at the test's broker, the problems the publisher reports, rows to send.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mqtt/publisher.h"
#include "recording/csv_format.h"
#include "tests/support/mosquitto_broker.h"
#include "tests/support/mqtt_test_client.h"

namespace volmira::mqtt {

inline constexpr auto kPatience = std::chrono::seconds{30};

// What the publisher reported, from its thread.
class ProblemLog {
 public:
  ProblemCallback Callback() {
    return [this](const std::string& text) {
      {
        const std::lock_guard lock(mutex_);
        texts_.push_back(text);
      }
      changed_.notify_all();
    };
  }
  // How many reports hold `words`, once at least `atLeast` do (or after kPatience).
  std::size_t CountOnceAtLeast(const std::string& words, std::size_t atLeast) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return CountLocked(words) >= atLeast; });
    return CountLocked(words);
  }
  std::vector<std::string> Texts() const {
    const std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  std::size_t CountLocked(const std::string& words) const {
    return static_cast<std::size_t>(std::count_if(texts_.begin(), texts_.end(), [&](const auto& t) {
      return t.find(words) != std::string::npos;
    }));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> texts_;
};

// For state the publisher offers no event for: checks `done` until it holds
// or kPatience has passed, and says which.
inline bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds{10});
  }
  return true;
}

inline PublisherOptions OptionsFor(const test::MosquittoBroker& broker) {
  PublisherOptions options;
  options.url = broker.Url();
  options.name = "bench-2";
  // Short, so that a test restarting its broker does not wait long for the
  // next attempt; the doubling is the same.
  options.firstRetryDelay = std::chrono::milliseconds{100};
  options.longestRetryDelay = std::chrono::milliseconds{400};
  return options;
}

// Row `n`: a note and a time of its own, so that each message can be told.
inline CsvRow NumberedRow(int n) {
  CsvRow row;
  row.time = std::chrono::system_clock::time_point{std::chrono::milliseconds{1797394801000 + n}};
  row.elapsed = std::chrono::milliseconds{n * 10};
  row.status = n % 3 == 0 ? "no-answer" : "ok";
  row.outputs = static_cast<std::uint8_t>(n % 16);
  if (row.status == "ok") {
    row.inputs = std::array<std::uint8_t, 2>{static_cast<std::uint8_t>(n), 255};
  }
  row.note = "row " + std::to_string(n);
  return row;
}

inline std::string StateTopic() {
  return "volmira/bench-2/state";
}
inline std::string AvailabilityTopic() {
  return "volmira/bench-2/availability";
}

}  // namespace volmira::mqtt
