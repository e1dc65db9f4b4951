#include "exchange/io_worker.h"

#include <utility>

namespace volmira {

IoWorker::IoWorker() : thread_([this] { Loop(); }) {}

IoWorker::~IoWorker() {
  {
    const std::scoped_lock lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

IoWorker::Outcome IoWorker::Run(std::function<void()> call,
                                std::chrono::steady_clock::time_point deadline) {
  {
    const std::scoped_lock lock(mutex_);
    if (busy_) return Outcome::kBusy;
    pending_ = std::move(call);
    busy_ = true;
  }
  // Woken with the lock still held, the worker would only find it taken and
  // sleep again: two more trips through the scheduler on every hand-off.
  wake_.notify_one();
  std::unique_lock lock(mutex_);
  return done_.wait_until(lock, deadline, [this] { return !busy_; }) ? Outcome::kFinished
                                                                     : Outcome::kOverran;
}

bool IoWorker::Busy() const {
  const std::scoped_lock lock(mutex_);
  return busy_;
}

void IoWorker::Loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pending_; });
    if (!pending_) return;
    std::function<void()> call = std::exchange(pending_, nullptr);
    lock.unlock();
    call();
    // Released in the same step as the worker becomes free: a connection left
    // behind by an overrun is closed before anyone may open the device again,
    // and nobody sees it closed while the worker still counts as busy.
    lock.lock();
    call = nullptr;
    busy_ = false;
    lock.unlock();
    // The destructor joins this thread, so the worker outlives this call even
    // when the caller, seeing it free, destroys it at once.
    done_.notify_all();
    lock.lock();
  }
}

}  // namespace volmira
