#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "app/window_frame.h"

namespace volmira {

namespace {

// Where the top-left corner of a frame of `outer` size goes for it to be
// centred in `area`, without leaving the area on the left or at the top.
// The room left over is halved: QRect::center() lies half a pixel up and left
// of the true centre, which put the window a pixel off it, two of the
// screen's at 200 %.
QPoint CentredFramePosition(const QSize& outer, const QRect& area) {
  const QPoint centred = area.topLeft() + QPoint((area.width() - outer.width()) / 2,
                                                 (area.height() - outer.height()) / 2);
  return {std::max(centred.x(), area.left()), std::max(centred.y(), area.top())};
}

// Qt learns the frame from the native window before the widget does, so the
// window is placed by its inner geometry and the native window's margins.
void MoveFrameToCentre(QWidget& window) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QWindow* native = window.windowHandle();
  const QMargins frame = native != nullptr ? native->frameMargins() : QMargins();
  const QPoint outerTopLeft =
      CentredFramePosition(window.size().grownBy(frame), screen->geometry());
  window.setGeometry(QRect(outerTopLeft + QPoint(frame.left(), frame.top()), window.size()));
}

// An X11 window manager puts its frame around the window only when the window
// is mapped, after the first show has placed it by its inner size. By the
// first exposure the manager has framed the window (it frames before it
// maps), so the window is centred once more then, by the whole frame. Qt's
// margins of a window still being framed can be off, so the events before
// that exposure are no guide. The window is left alone if it is no longer
// where it was placed, which means it has been moved meanwhile.
class FrameWatcher : public QObject {
 public:
  FrameWatcher(QWidget& window, QWindow& native)
      : QObject(&window), window_(window), native_(native), placed_(window.geometry().topLeft()) {
    native_.installEventFilter(this);
  }

  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    // The widget never sees this event, only its native window.
    if (event->type() != QEvent::Expose || !native_.isExposed()) return false;
    native_.removeEventFilter(this);
    deleteLater();
    const QMargins frame = native_.frameMargins();
    // Managers either leave the window where it was and grow the frame
    // around it, or put the frame where the window was.
    const QPoint inner = window_.geometry().topLeft();
    if (!frame.isNull() &&
        (inner == placed_ || inner - QPoint(frame.left(), frame.top()) == placed_)) {
      MoveFrameToCentre(window_);
    }
    return false;
  }

 private:
  QWidget& window_;
  QWindow& native_;
  const QPoint placed_;
};

}  // namespace

void CentreOnPrimaryScreen(QWidget& window) {
  MoveFrameToCentre(window);
  QWindow* native = window.windowHandle();
  if (native == nullptr || !native->frameMargins().isNull()) return;
  new FrameWatcher(window, *native);  // owned by the window
}

}  // namespace volmira
