#pragma once

// The main window keeps its size while it is in the normal state: its border
// cannot be dragged to resize it, yet the window can still be maximized,
// minimized and restored to that size.

class QWidget;

namespace volmira {

// Holds `window` at its current size against border dragging. Call once the
// window has its final normal size; where the platform leaves this to a
// window manager we cannot reach, it does nothing.
void ForbidResizeByDragging(QWidget& window);

}  // namespace volmira
