#pragma once

// The main window keeps its size while it is in the normal state: its border
// cannot be dragged to resize it, yet the window can still be maximized,
// minimized and restored to that size. It opens centred on the primary screen,
// frame included.

class QWidget;

namespace volmira {

// Holds `window` at its current size against border dragging. Call once the
// window has its final normal size; where the platform leaves this to a
// window manager we cannot reach, it only keeps the window from shrinking.
void ForbidResizeByDragging(QWidget& window);

// Centres `window`, frame included, on the primary screen, its top-left corner
// kept on the screen. Call once, when the window is first shown. Where the
// frame comes from a window manager, it is not known before the window is on
// the screen; the window is then centred again once, as soon as the frame is
// known, unless it has been moved in the meantime.
void CentreOnPrimaryScreen(QWidget& window);

}  // namespace volmira
