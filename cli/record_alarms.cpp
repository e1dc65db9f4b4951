#include "cli/record_alarms.h"

#include <algorithm>
#include <cstddef>

namespace volmira::cli {

bool AsksToNotify(const setup::Setup& setup) {
  return std::ranges::any_of(setup.alarms, [](const setup::AlarmSetup& alarm) {
    return alarm.raised.notify || alarm.cleared.notify;
  });
}

OutputStates WithAlarmOutputs(const OutputStates& fields,
                              const std::array<std::optional<bool>, 4>& set) {
  // As bits: a field may switch more than its own output ("3" in field 1
  // sets out1 and out2), and an alarm switches one.
  OutputBits bits = OutputBits::OfByte(BuildOutputByte(fields));
  for (std::size_t output = 0; output < set.size(); ++output) {
    if (set[output]) bits = bits.With(output, *set[output]);
  }
  return bits.Texts();
}

}  // namespace volmira::cli
