#pragma once

// The scale a window test's screen was set up for. The runs on an X server
// with a raised Xft.dpi name it in VOLMIRA_EXPECTED_SCALE ("2.0", "1.5"), so
// that a test can tell a window Qt scaled from one it left at 1x; every other
// run, offscreen, is at 1x.

#include <QtGlobal>

namespace volmira::test {

inline double ExpectedScale() {
  bool ok = false;
  const double scale = qEnvironmentVariable("VOLMIRA_EXPECTED_SCALE").toDouble(&ok);
  return ok ? scale : 1.0;
}

}  // namespace volmira::test
