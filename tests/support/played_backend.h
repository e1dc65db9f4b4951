#pragma once

// The simulated bus owning up to being one, as a backend that plays the board
// itself does, for the window tests of what the window says about it.

#include "exchange/sim/simulated_backend.h"

namespace volmira::test {

class PlayedBackend : public sim::SimulatedBackend {
 public:
  using sim::SimulatedBackend::SimulatedBackend;
  bool IsSimulated() const override { return true; }
};

}  // namespace volmira::test
