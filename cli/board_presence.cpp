/*
 * Compares each run's status with the state the run before it left in seen_, and gives a line only
 * when the board goes or comes back.
 */
#include "cli/board_presence.h"

namespace volmira::cli {

namespace {

bool NoBoard(RunStatus status) {
  return status == RunStatus::kNoBoard || status == RunStatus::kGone;
}

std::string Why(const RunResult& run) {
  return run.note.empty() ? std::string() : " (" + run.note + ")";
}

}  // namespace

std::optional<std::string> BoardPresence::After(const RunResult& run) {
  // A bad output field says nothing of the board: it was never reached.
  if (run.status == RunStatus::kBadOutput) return std::nullopt;
  const Seen was = seen_;
  seen_ = NoBoard(run.status) ? Seen::kGone : Seen::kThere;
  if (seen_ == was) return std::nullopt;
  if (seen_ == Seen::kThere) {
    // A board found by the very first run is no news, so kNothing to kThere stays silent, while
    // kNothing to kGone is said.
    if (was == Seen::kNothing) return std::nullopt;
    return "the board is back; rows follow its runs again";
  }
  if (was == Seen::kNothing) {
    return "no board" + Why(run) + "; rows say no-board until one comes";
  }
  return "the board is gone" + Why(run) + "; rows say no-board until it comes back";
}

}  // namespace volmira::cli
