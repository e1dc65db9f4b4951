#pragma once

// The rules every run keeps, whatever the boards do, checked from what the
// simulated boards saw and what the run reported. Shared by the soak test and
// the exchange fuzzer, so that both judge runs the same way.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exchange/hid_controller.h"
#include "exchange/run_result.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"

namespace volmira::test {

class RunOracle {
 public:
  // Notes, before a run, which board it must take and what every board has
  // seen so far.
  void Before(const HidDeviceController& controller,
              const std::vector<std::shared_ptr<sim::SimulatedBoard>>& boards,
              const FakePanel& panel);
  // Empty when the run kept every rule; otherwise the first rule it broke.
  std::string After(const HidDeviceController& controller, const FakePanel& panel,
                    const RunResult& result) const;

 private:
  struct Seen {
    std::shared_ptr<sim::SimulatedBoard> board;
    std::size_t writes = 0;
    int reads = 0;
    int opens = 0;
    int overlapping = 0;
  };

  std::vector<Seen> seen_;
  std::optional<std::string> chosenInstance_;
  std::size_t shownBefore_ = 0;
};

}  // namespace volmira::test
