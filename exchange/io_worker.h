#pragma once

// A thread of its own for the calls into one device that may block, so that
// whoever asks waits no longer than a deadline. A call that overruns keeps
// running (the system gives no way to cancel it); the worker takes nothing
// else until it has returned.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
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
  // Joins an idle thread. One still in a call is left to finish it on its
  // own and end: a blocked USB transfer may take the kernel seconds to give
  // back, and the window or the program going must not wait for it. That
  // thread then touches nothing of this object, only the state and the call
  // it shares ownership of; at the process's exit it goes with the process.
  ~IoWorker();

  // `call` must own everything it touches: after an overrun the caller is
  // gone, and so, perhaps, this worker. It is destroyed on the worker once it
  // returns, so what it holds (a connection) is released there and then. An
  // exception the call throws ends the call; Run throws it on as
  // IoCallFailed, or drops it when the caller has gone on after an overrun.
  Outcome Run(std::function<void()> call, std::chrono::steady_clock::time_point deadline);
  bool Busy() const;

 private:
  // Owned by the thread as well as by the worker, so that a thread left in a
  // call outlives the worker safely.
  struct State {
    explicit State(std::function<void()> before) : beforeEachCall(std::move(before)) {}

    std::mutex mutex;
    std::condition_variable wake;  // a call was handed over, or the worker must stop
    std::condition_variable done;  // the call returned
    const std::function<void()> beforeEachCall;
    std::function<void()> pending;
    std::string failure;  // what the last call threw, if it threw
    bool failed = false;
    bool busy = false;
    bool stop = false;
  };

  static void Loop(const std::shared_ptr<State>& state);

  std::shared_ptr<State> state_;
  std::thread thread_;  // last: it starts once the state exists
};

}  // namespace volmira
