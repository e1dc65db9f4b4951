#pragma once

// The main window started on a board that answers raw 128 and 179 on its
// inputs, with a folder of its own for what it records.

#include <QAction>
#include <QDir>
#include <QLatin1String>
#include <QString>
#include <QTemporaryDir>

#include "exchange/sim/simulated_backend.h"
#include "tests/support/window_fixture.h"

namespace volmira::test {

// A base of its own so that the folder is made before the window and goes
// after it: a window that still holds a recording closes it into a folder
// that is still there.
class RecordingFolder {
 public:
  // Named alike for every test program: a box cuts a long path in the
  // middle, and the tests compare whole paths.
  RecordingFolder() : folder_(QDir::tempPath() + QStringLiteral("/volmira-XXXXXX")) {}

  bool FolderMade() const { return folder_.isValid(); }
  QString Path(const QString& name) const { return folder_.filePath(name); }

 private:
  QTemporaryDir folder_;
};

class RecordingWindow : public RecordingFolder, public WindowFixture {
 public:
  RecordingWindow() { board->inputReport = sim::Bytes({0, 128, 179, 0, 0, 0, 0, 0, 0}); }

  QAction* Action(const char* name) const { return Control<QAction>(QLatin1String(name)); }
};

}  // namespace volmira::test
