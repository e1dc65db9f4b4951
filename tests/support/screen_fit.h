#pragma once

// Whether a window, a box or a menu lies whole on the free area of its
// screen, said so that a failure shows both.

#include <QRect>
#include <QString>

namespace volmira::test {

// Empty when `shown` lies inside `available`; otherwise what does not fit.
inline QString OffScreen(const QRect& shown, const QRect& available) {
  if (available.contains(shown)) return {};
  const auto text = [](const QRect& rect) {
    return QStringLiteral("%1,%2 %3x%4")
        .arg(rect.x())
        .arg(rect.y())
        .arg(rect.width())
        .arg(rect.height());
  };
  return QStringLiteral("%1 on a screen whose free area is %2").arg(text(shown), text(available));
}

}  // namespace volmira::test
