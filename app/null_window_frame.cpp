#include <QWidget>

#include "app/window_frame.h"

namespace volmira {

// Platforms whose border dragging we do not control yet: the window can be
// enlarged there, but never shrunk so far that it cuts controls off.
void ForbidResizeByDragging(QWidget& window) {
  window.setMinimumSize(window.size());
}

}  // namespace volmira
