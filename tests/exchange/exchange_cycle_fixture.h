#pragma once

// The exchange run's fixture: a simulated bus, a controller over it on first
// use and a fake panel, run either way.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "exchange/board.h"
#include "exchange/exchange_cycle.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/fake_panel.h"

namespace volmira::test {

using sim::Bytes;
using sim::Report;
using sim::SimulatedBackend;
using sim::SimulatedBoard;
using sim::SimulatedBus;

inline const Report kZeros = Report(9, 0);

inline Report OutputReport(int outputByte) {
  return Bytes({0, outputByte, 0, 0, 0, 0, 0, 0, 0});
}

// Every case runs both ways, the window's and the command line's: the same
// reports in the same order, the same statuses and bounds. Only the panel's
// repaints between writes are the window's alone.
class ExchangeCycleBase : public ::testing::Test {
 protected:
  HidDeviceController& Controller() {
    if (!controller_) {
      controller_ = std::make_unique<HidDeviceController>(std::make_unique<SimulatedBackend>(bus_),
                                                          kTransferBound, ioThreadStarts_);
    }
    return *controller_;
  }
  RunResult Run() { return RunExchangeCycle(Controller(), panel_, way_); }
  // The repaints the panel gets in a run that, the window's way, gets
  // `betweenAndAfter`: the command line's has only the last.
  int Repaints(int betweenAndAfter) const {
    return way_ == RunWay::kStepByStep ? betweenAndAfter : std::min(betweenAndAfter, 1);
  }
  bool BoardHeld() {
    for (std::size_t i = 0; i < Controller().DeviceCount(); ++i) {
      if (Controller().Device(i).IsHeld()) return true;
    }
    return false;
  }

  std::shared_ptr<SimulatedBus> bus_ = std::make_shared<SimulatedBus>();
  // Runs on the board's I/O thread before each call (set before the first run).
  std::function<void()> ioThreadStarts_;
  std::unique_ptr<HidDeviceController> controller_;
  FakePanel panel_;
  RunWay way_ = RunWay::kStepByStep;
};

class ExchangeCycleTest : public ExchangeCycleBase, public ::testing::WithParamInterface<RunWay> {
 protected:
  void SetUp() override { way_ = GetParam(); }
};

inline std::string WayName(RunWay way) {
  return way == RunWay::kStepByStep ? "StepByStep" : "OneJob";
}

// Cases that hang on the panel's repaints between writes, which only the
// window's way has.
using StepByStepCycleTest = ExchangeCycleBase;

}  // namespace volmira::test
