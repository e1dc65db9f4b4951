#include "cli/linux/secrets.h"

#include <sys/prctl.h>

#include <cstdlib>
#include <cstring>

namespace volmira::cli {

std::optional<std::string> TakeEnvironmentVariable(const char* name) {
  char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  std::string taken(value);
  explicit_bzero(value, taken.size());
  unsetenv(name);
  return taken;
}

void MakeUndumpable() {
  // Refused only where a sandbox filters the call; the password is used all
  // the same, as it would be on a system without this.
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace volmira::cli
