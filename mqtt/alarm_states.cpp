#include "mqtt/alarm_states.h"

#include <stdexcept>
#include <string>

namespace volmira::mqtt {

AlarmStates::AlarmStates(std::size_t count) : alarms_(count) {
  SendAllAgain();
}

void AlarmStates::Set(std::size_t alarm, bool raised) {
  if (alarm >= alarms_.size()) {
    throw std::out_of_range("alarm " + std::to_string(alarm) + " of " +
                            std::to_string(alarms_.size()));
  }
  Alarm& each = alarms_[alarm];
  if (raised == each.raised) return;
  each.raised = raised;
  // States alternate: with [a, b, a] waiting the new one is b, and
  // [a, b, a, b] would only say again what [a, b] says.
  if (each.waiting.size() == 3) {
    each.waiting.pop_back();
  } else {
    each.waiting.push_back(raised);
  }
}

std::optional<AlarmMessage> AlarmStates::Take() {
  for (std::size_t alarm = 0; alarm < alarms_.size(); ++alarm) {
    std::deque<bool>& waiting = alarms_[alarm].waiting;
    if (waiting.empty()) continue;
    const bool raised = waiting.front();
    waiting.pop_front();
    return AlarmMessage{alarm, raised};
  }
  return std::nullopt;
}

void AlarmStates::SendAllAgain() {
  for (Alarm& each : alarms_) {
    if (each.waiting.empty()) each.waiting.push_back(each.raised);
  }
}

std::size_t AlarmStates::Waiting() const {
  std::size_t count = 0;
  for (const Alarm& each : alarms_) count += each.waiting.size();
  return count;
}

}  // namespace volmira::mqtt
