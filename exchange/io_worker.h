#pragma once

// A thread of its own for the calls into one device that may block, so that
// whoever asks waits no longer than a deadline. A call that overruns keeps
// running (the system gives no way to cancel it); the worker takes nothing
// else until it has returned.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace volmira {

// What the caller gets of an exception a call threw on the worker: its text.
class IoCallFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IoWorker {
 public:
  enum class Outcome {
    kFinished,  // the call returned in time
    kOverran,   // the deadline passed first; the call goes on in the background
    kBusy,      // an earlier call has not returned yet; nothing was started
  };

  // `beforeEachCall` runs on the worker before every call: tests play with
  // it a scheduler that runs the thread late.
  explicit IoWorker(std::function<void()> beforeEachCall = {});
  IoWorker(const IoWorker&) = delete;
  IoWorker& operator=(const IoWorker&) = delete;
  // Waits for the call under way, if any: the kernel ends every blocked
  // transfer eventually (an unplugged device's at once).
  ~IoWorker();

  // `call` must own everything it touches: after an overrun the caller is
  // gone. It is destroyed on the worker once it returns, so what it holds (a
  // connection) is released there and then. An exception the call throws
  // ends the call; Run throws it on as IoCallFailed, or drops it when the
  // caller has gone on after an overrun.
  Outcome Run(std::function<void()> call, std::chrono::steady_clock::time_point deadline);
  bool Busy() const;

 private:
  void Loop();

  mutable std::mutex mutex_;
  std::condition_variable wake_;  // a call was handed over, or the worker must stop
  std::condition_variable done_;  // the call returned
  const std::function<void()> beforeEachCall_;
  std::function<void()> pending_;
  std::string failure_;  // what the last call threw, if it threw
  bool failed_ = false;
  bool busy_ = false;
  bool stop_ = false;
  std::thread thread_;  // last: it starts once everything above exists
};

}  // namespace volmira
