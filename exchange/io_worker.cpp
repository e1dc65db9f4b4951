#include "exchange/io_worker.h"

#include <exception>
#include <utility>

namespace volmira {

IoWorker::IoWorker(std::function<void()> beforeEachCall)
    : beforeEachCall_(std::move(beforeEachCall)), thread_([this] { Loop(); }) {}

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
  if (!done_.wait_until(lock, deadline, [this] { return !busy_; })) return Outcome::kOverran;
  if (failed_) throw IoCallFailed(std::exchange(failure_, {}));
  return Outcome::kFinished;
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
    failed_ = false;
    failure_.clear();
    lock.unlock();
    // Nothing may leave this thread by an exception: it would end the process.
    std::string failure;
    bool failed = false;
    try {
      if (beforeEachCall_) beforeEachCall_();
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
    failed_ = failed;
    failure_ = std::move(failure);
    busy_ = false;
    lock.unlock();
    // The destructor joins this thread, so the worker outlives this call even
    // when the caller, seeing it free, destroys it at once.
    done_.notify_all();
    lock.lock();
  }
}

}  // namespace volmira
