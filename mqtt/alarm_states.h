#pragma once

// The alarms' ON/OFF as their retained topics are to have them, and what of
// it is still to go to the broker. Bounded by the number of alarms, however
// long the broker is out of reach: an alarm keeps at most three states not
// yet sent, its first, its latest and one between, so that a raise cleared
// again before it went out still reaches the broker as ON then OFF (after
// the OFF an alarm starts with, too), while a flapping alarm costs three
// messages, not one per flap.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace volmira::mqtt {

struct AlarmMessage {
  std::size_t alarm = 0;
  bool raised = false;

  friend bool operator==(const AlarmMessage&, const AlarmMessage&) = default;
};

// Not thread-safe: the publisher guards it with its own mutex.
class AlarmStates {
 public:
  // Every alarm cleared, its OFF to be sent: an alarm starts cleared, and a
  // retained ON of an earlier run must not stand.
  explicit AlarmStates(std::size_t count);

  // Throws std::out_of_range for an alarm there is not.
  void Set(std::size_t alarm, bool raised);
  // The next message to send, alarms in their order; none when all went.
  std::optional<AlarmMessage> Take();
  // After a reconnection the broker may have lost what it retained: each
  // alarm's state goes again (after its changes still waiting, if any).
  void SendAllAgain();
  // Messages waiting to be taken.
  std::size_t Waiting() const;

 private:
  struct Alarm {
    bool raised = false;
    std::deque<bool> waiting;  // at most 3, alternating; the last one is `raised`
  };

  std::vector<Alarm> alarms_;
};

}  // namespace volmira::mqtt
