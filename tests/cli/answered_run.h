#pragma once

// The run of a board that answered, for tests where what the board said does
// not matter, only that a row was made.

#include "exchange/run_result.h"

namespace volmira::cli::test {

inline RunResult Answered() {
  RunResult run;
  run.status = RunStatus::kOk;
  run.outputs = 0x0E;
  run.inputs = {{128, 179}};
  return run;
}

}  // namespace volmira::cli::test
