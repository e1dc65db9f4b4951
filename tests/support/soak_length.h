#pragma once

#include <cstdlib>
#include <string>

namespace volmira::test {

// VOLMIRA_SOAK_RUNS shortens a soak where every run costs far more, as under
// ThreadSanitizer; anything but a positive number keeps the full length.
inline long long SoakLength(long long fullLength) {
  const char* given = std::getenv("VOLMIRA_SOAK_RUNS");
  if (given == nullptr) return fullLength;
  char* end = nullptr;
  const long long runs = std::strtoll(given, &end, 10);
  return end != given && *end == '\0' && runs > 0 ? runs : fullLength;
}

}  // namespace volmira::test
