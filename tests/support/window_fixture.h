#pragma once

// The main window as the window tests use it: started on a simulated bus with
// one board plugged in, its controls found by their names, and the modal boxes
// it opens watched, recorded and closed.

#include <QMessageBox>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window.h"
#include "exchange/sim/simulated_backend.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace volmira {
class SpinButton;
}

namespace volmira::test {

// What the window asked its save dialog.
struct SaveDialogRequest {
  QString caption;
  QString suggestedPath;
  QString filter;
};

// What one modal box showed when it was first seen open.
struct SeenBox {
  QString text;
  QString detailedText;
  QRect frame;      // the box with its frame, global
  QRect okButton;   // global
  QRect available;  // the available geometry of the box's screen
  bool timer1Active = false;
  // The text as assistive technology reads it from the box's label.
  QString accessibleText;
};

// Watches for modal message boxes from the moment it is made and closes each
// with OK.
class BoxCloser {
 public:
  // Boxes are closed as soon as they are seen, or, with `mayClose`, once it
  // says so: a test keeps a box open until what it waits for has happened.
  explicit BoxCloser(const QTimer* timer1 = nullptr, std::function<bool()> mayClose = nullptr);

  // Boxes in the order they opened.
  std::vector<SeenBox> boxes;
  // The most boxes seen open at the same time.
  int mostOpenAtOnce = 0;

  int OpenNow() const;

 private:
  void Poll();

  QPointer<const QTimer> timer1_;
  std::function<bool()> mayClose_;
  std::vector<QPointer<QMessageBox>> open_;
  QTimer poll_;
};

class WindowFixture {
 public:
  // A bus with one board plugged in; no window yet.
  WindowFixture();
  ~WindowFixture();

  // Makes and shows a new window on the bus, or on `backend` when one is
  // given. True once the window is exposed.
  [[nodiscard]] bool Start(std::unique_ptr<HidBackend> backend = nullptr);
  void Stop();

  TForm1& Form() { return *form_; }
  HidDeviceController& Controller() { return form_->DeviceController(); }

  // Any child of the window by its objectName; the test fails hard without it.
  template <typename T = QWidget>
  T* Control(const QString& name) const {
    T* control = form_->findChild<T*>(name);
    if (control == nullptr) qFatal("no control %s", qPrintable(name));
    return control;
  }
  QLineEdit* Edit(int n) const;
  SpinButton* Spin(int n) const;
  QToolButton* Arrow(int n, bool up) const;
  QTimer* Timer1() const;
  QPushButton* Button1() const;
  QWidget* ClientArea() const;
  // A control by its objectName; "ClientArea", and "SpinButtonN/Up" and
  // "/Down" for the arrows, as tables of controls name them.
  QWidget* Named(const QString& name) const;

  // One exchange, through the same handler the tick runs.
  void RunOneTick();
  // Runs one exchange that is expected to open a box, closes it and returns
  // what it showed; empty when no box opened.
  std::vector<SeenBox> RunOneTickClosingBoxes();
  // Pauses the exchange the way a user does, by editing a field.
  void PauseByTyping();
  // Resumes the exchange the way a user does, with a click on the background.
  void ResumeByBackgroundClick();
  bool AnyBoardHeld();

  // Record to file… through the data menu, the save dialog answering `path`
  // (empty: cancelled); then Stop recording.
  void StartRecording(const QString& path);
  void StopRecording();

  std::shared_ptr<sim::SimulatedBus> bus;
  std::shared_ptr<sim::SimulatedBoard> board;
  // What the window's save dialog answers, in place of a person, and what it
  // was asked each time.
  QString savePath;
  std::vector<SaveDialogRequest> saveDialogs;

 private:
  std::unique_ptr<TForm1> form_;
};

}  // namespace volmira::test
