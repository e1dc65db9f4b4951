#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QSize>
#include <QWidget>

#include "app/window_frame.h"

namespace volmira {

namespace {

// X coordinates are 16-bit signed, so no screen reaches past this.
constexpr int kLargestXCoordinate = 32767;

// A fixed size (minimum equal to maximum) would also make most window
// managers withdraw maximizing, and so does leaving out the resize function of
// the Motif hints in several of them. Instead the window asks to be resized in
// steps from its normal size that reach past the largest possible screen,
// which leaves a dragged border nothing to step to; the minimum does the same
// for managers that round a smaller drag down. Most managers ignore the steps
// when maximizing, but some (icewm) keep to them, so the steps are withdrawn
// while the window is maximized or full screen.
class SizeStepper : public QObject {
 public:
  explicit SizeStepper(QWidget& window)
      : QObject(&window), window_(window), normal_(window.size()) {
    window_.setMinimumSize(normal_);
    window_.setBaseSize(normal_);
    Update();
    window_.installEventFilter(this);
  }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange) Update();
    return false;
  }

 private:
  void Update() {
    const bool enlarged =
        (window_.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) != 0;
    window_.setSizeIncrement(enlarged ? QSize(0, 0)
                                      : QSize(kLargestXCoordinate - normal_.width(),
                                              kLargestXCoordinate - normal_.height()));
  }

  QWidget& window_;
  const QSize normal_;
};

}  // namespace

void ForbidResizeByDragging(QWidget& window) {
  // Only an X11 window manager reads these hints. Elsewhere (a Wayland
  // compositor) the border can still be dragged, but never so far in that it
  // cuts controls off.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) {
    window.setMinimumSize(window.size());
    return;
  }
  // A widget hands its base size and size increment to its native window only
  // while that window exists, so create it now.
  window.winId();
  new SizeStepper(window);  // owned by the window
}

}  // namespace volmira
