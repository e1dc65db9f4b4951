#pragma once

// What standard error says of the board while recording: a line when it
// goes and a line when it comes back, so that a service's journal shows the
// stretches its rows mark no-board, and not a line for every such row.

#include <optional>
#include <string>

#include "exchange/run_result.h"

namespace volmira::cli {

class BoardPresence {
 public:
  // The line to say after this run, if any.
  std::optional<std::string> After(const RunResult& run);

 private:
  enum class Seen { kNothing, kThere, kGone };
  Seen seen_ = Seen::kNothing;
};

}  // namespace volmira::cli
