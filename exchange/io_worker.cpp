#include "exchange/io_worker.h"

#include <exception>
#include <utility>

namespace volmira {

IoWorker::IoWorker(std::function<void()> beforeEachCall)
    : state_(std::make_shared<State>(std::move(beforeEachCall))),
      thread_([state = state_] { Loop(state); }) {}

IoWorker::~IoWorker() {
  bool inCall = false;
  {
    const std::scoped_lock lock(state_->mutex);
    state_->stop = true;
    inCall = state_->busy;
  }
  state_->wake.notify_one();
  // Seen stopped while idle, the thread ends at once: joined. In a call, it
  // ends once the call returns and it finds the stop; nobody waits for that.
  // Its call owns the connection, and the connection its backend, so what
  // the call still uses stays until the call has returned.
  if (inCall) {
    thread_.detach();
  } else {
    thread_.join();
  }
}

IoWorker::Outcome IoWorker::Run(std::function<void()> call,
                                std::chrono::steady_clock::time_point deadline) {
  State& state = *state_;
  {
    const std::scoped_lock lock(state.mutex);
    if (state.busy) return Outcome::kBusy;
    state.pending = std::move(call);
    state.busy = true;
  }
  // Woken with the lock still held, the worker would only find it taken and
  // sleep again: two more trips through the scheduler on every hand-off.
  state.wake.notify_one();
  std::unique_lock lock(state.mutex);
  if (!state.done.wait_until(lock, deadline, [&state] { return !state.busy; })) {
    return Outcome::kOverran;
  }
  if (state.failed) throw IoCallFailed(std::exchange(state.failure, {}));
  return Outcome::kFinished;
}

bool IoWorker::Busy() const {
  const std::scoped_lock lock(state_->mutex);
  return state_->busy;
}

void IoWorker::Loop(const std::shared_ptr<State>& owned) {
  State& state = *owned;
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&state] { return state.stop || state.pending; });
    // Stopped: a call handed over but not begun is waited for by nobody.
    if (state.stop) return;
    std::function<void()> call = std::exchange(state.pending, nullptr);
    state.failed = false;
    state.failure.clear();
    lock.unlock();
    // Nothing may leave this thread by an exception: it would end the process.
    std::string failure;
    bool failed = false;
    try {
      if (state.beforeEachCall) state.beforeEachCall();
      call();
    } catch (const std::exception& error) {
      failed = true;
      failure = error.what();
    } catch (...) {
      failed = true;
      failure = "an unknown error";
    }
    // Released in the same step as the worker becomes free: a connection left
    // behind by an overrun is closed before anyone may open the device again,
    // and nobody sees it closed while the worker still counts as busy.
    lock.lock();
    call = nullptr;
    state.failed = failed;
    state.failure = std::move(failure);
    state.busy = false;
    lock.unlock();
    // The state is the thread's own too, so it outlives this call even when
    // the caller, seeing the worker free, destroys it at once.
    state.done.notify_all();
    lock.lock();
  }
}

}  // namespace volmira
