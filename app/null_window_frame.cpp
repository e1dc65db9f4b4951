#include "app/window_frame.h"

namespace volmira {

// Platforms whose border dragging we do not control yet: the window stays
// resizable there.
void ForbidResizeByDragging(QWidget& /*window*/) {}

}  // namespace volmira
