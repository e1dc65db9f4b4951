#pragma once

// The main window started on a board that answers raw 128 and 179 on its
// inputs, with a folder of its own for what it records.

#include <QAction>
#include <QDir>
#include <QLatin1String>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <memory>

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

// What each recording test class holds beside QObject: a new window for every
// test function, made by its init().
class RecordingWindowTest {
 protected:
  // False when the folder or the window could not be made.
  [[nodiscard]] bool MakeWindow() {
    window_ = std::make_unique<RecordingWindow>();
    if (!window_->FolderMade() || !window_->Start()) return false;
    // Runs come from the test alone; the timer still starts and stops as the
    // window decides.
    Timer1()->setInterval(std::chrono::hours(1));
    return true;
  }

  TForm1& Form() { return window_->Form(); }
  QTimer* Timer1() { return window_->Timer1(); }
  QAction* Action(const char* name) { return window_->Action(name); }
  QString Path(const QString& name) { return window_->Path(name); }

  std::unique_ptr<RecordingWindow> window_;
};

}  // namespace volmira::test
