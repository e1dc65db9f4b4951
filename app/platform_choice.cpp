#include "app/platform_choice.h"

#include <QtGlobal>

namespace volmira {

QByteArray PlatformToForce(const PlatformEnvironment& environment) {
  if (!environment.qtPlatform.isEmpty()) return {};
  if (environment.waylandDisplay.isEmpty() || environment.x11Display.isEmpty()) return {};
  // Qt tries the plugins in order: should the X server behind DISPLAY be
  // gone, the window still opens on Wayland.
  return QByteArrayLiteral("xcb;wayland");
}

bool ForcePlatformFromEnvironment() {
  const QByteArray platform =
      PlatformToForce({qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY")});
  if (platform.isEmpty()) return false;
  return qputenv("QT_QPA_PLATFORM", platform);
}

}  // namespace volmira
