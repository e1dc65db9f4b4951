#pragma once

// Lets a window program tell the start-up harness when its window was first
// painted: once the first paint pass of `window` has finished (children and
// flush included), prints the monotonic clock in nanoseconds on standard
// output and quits the application.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdio>

namespace volmira::bench {

inline constexpr const char* kFirstPaintLine = "first-paint-ns %lld\n";

class FirstPaintProbe : public QObject {
 public:
  explicit FirstPaintProbe(QObject& window) { window.installEventFilter(this); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !seen_) {
      seen_ = true;
      // The paint event of the window comes first in its pass; the pass is
      // over when the event loop gets control back.
      QTimer::singleShot(0, this, [] {
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf(kFirstPaintLine, static_cast<long long>(std::chrono::nanoseconds(now).count()));
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool seen_ = false;
};

}  // namespace volmira::bench
