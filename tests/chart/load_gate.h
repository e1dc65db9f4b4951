#pragma once

// Holds the chart window's loading thread at its first progress step until
// the test lets it go, so that a test sees the window while a load is under
// way without any timing.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "chart/chart_window.h"

namespace volmira::test {

class LoadGate {
 public:
  LoadGate() = default;
  LoadGate(const LoadGate&) = delete;
  LoadGate& operator=(const LoadGate&) = delete;
  // A test that failed half way must not leave the thread held: the window
  // joins it when destroyed.
  ~LoadGate() { Release(); }

  // Shares the gate's state, so that the hook outlives the gate safely.
  ChartWindow::LoadHook Hook() const {
    return [state = state_](std::uint64_t /*done*/, std::uint64_t /*total*/) {
      std::unique_lock lock(state->mutex);
      ++state->calls;
      if (state->calls > 1) return;
      state->reached = true;
      state->changed.wait(lock, [&] { return state->released; });
    };
  }

  bool Reached() const {
    const std::lock_guard lock(state_->mutex);
    return state_->reached;
  }
  int Calls() const {
    const std::lock_guard lock(state_->mutex);
    return state_->calls;
  }
  void Release() {
    const std::lock_guard lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  // How many hooks are still around besides the gate's own state.
  long HooksAlive() const { return state_.use_count() - 1; }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    bool reached = false;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace volmira::test
