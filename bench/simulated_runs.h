#pragma once

// Exchange runs made the command line's way against a simulated board that
// answers at once, input 1 a new code at each run so that no two rows in a
// row are alike. What the recording benchmarks hand to the record loop.

#include <cstdint>
#include <memory>

#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"

namespace volmira::bench {

class SimulatedRuns {
 public:
  SimulatedRuns()
      : bus_(std::make_shared<sim::SimulatedBus>()),
        board_(bus_->Plug()),
        controller_(std::make_unique<sim::SimulatedBackend>(bus_)) {}

  RunResult Run() {
    ++runs_;
    board_->inputReport[1] = static_cast<std::uint8_t>(runs_);
    RunResult result = RunExchangeCycle(controller_, panel_, RunWay::kOneJob);
    // The board and the panel log everything; keep the logs from growing.
    board_->writes.clear();
    panel_.shown.clear();
    panel_.events.clear();
    return result;
  }

 private:
  std::shared_ptr<sim::SimulatedBus> bus_;
  std::shared_ptr<sim::SimulatedBoard> board_;
  HidDeviceController controller_;
  test::FakePanel panel_;
  std::int64_t runs_ = 0;
};

}  // namespace volmira::bench
