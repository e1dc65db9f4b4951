/*
 * Collects problems in the order they are found; Messages sorts a copy by line and cuts the list
 * only afterwards, so the earliest lines are kept.
 */
#include "setup/setup_problems.h"

#include <algorithm>
#include <utility>

namespace volmira::setup {

void SetupProblems::Add(std::uint32_t line, std::string text) {
  problems_.push_back({line, std::move(text)});
}

std::vector<std::string> SetupProblems::Messages() const {
  std::vector<Problem> sorted = problems_;
  // Stable, so problems on the same line stay in the order they were added.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Problem& a, const Problem& b) { return a.line < b.line; });
  std::vector<std::string> messages;
  for (const Problem& problem : sorted) {
    if (messages.size() == kMaxErrors) break;
    messages.push_back(displayName_ + ":" + std::to_string(problem.line) + ": " + problem.text);
  }
  return messages;
}

}  // namespace volmira::setup
