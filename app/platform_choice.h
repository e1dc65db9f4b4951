#pragma once

// Which Qt platform plugin the program runs on. Under Wayland a client can
// neither place its window nor keep its border from being dragged, so where
// XWayland is there too the program runs as an X11 client, whose window
// manager does both. A platform the user chose is never overridden.

#include <QByteArray>

namespace volmira {

// The environment variables the choice depends on; unset ones are empty.
struct PlatformEnvironment {
  QByteArray qtPlatform;      // QT_QPA_PLATFORM
  QByteArray waylandDisplay;  // WAYLAND_DISPLAY
  QByteArray x11Display;      // DISPLAY
};

// The value to give QT_QPA_PLATFORM, or an empty array to leave Qt's own
// choice alone.
QByteArray PlatformToForce(const PlatformEnvironment& environment);

// Applies PlatformToForce to this process's environment. Call before the
// application object is made; returns whether it set QT_QPA_PLATFORM.
bool ForcePlatformFromEnvironment();

}  // namespace volmira
