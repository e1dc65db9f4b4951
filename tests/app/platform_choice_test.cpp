/*
 * Checks when the program overrides Qt's choice of platform, first as a plain function of three
 * values, then through the real environment variables. Both tests share one table, so the function
 * and its use of the environment are held to the same answers.
 */
#include "app/platform_choice.h"

#include <QTest>

namespace volmira {

class PlatformChoiceTest : public QObject {
  Q_OBJECT

 private slots:
  // An empty value stands for an unset variable and, in the last column, for nothing to force.
  // Only the rows with both displays set and no choice by the user force anything.
  void choice_data() {
    QTest::addColumn<QByteArray>("qtPlatform");
    QTest::addColumn<QByteArray>("waylandDisplay");
    QTest::addColumn<QByteArray>("x11Display");
    QTest::addColumn<QByteArray>("forced");
    const QByteArray none;
    // Qt tries the platforms of such a list in turn, so Wayland remains the fallback if xcb cannot
    // be loaded.
    const QByteArray xcbFirst("xcb;wayland");
    QTest::newRow("Wayland with XWayland")
        << none << QByteArray("wayland-0") << QByteArray(":0") << xcbFirst;
    QTest::newRow("Wayland socket by path")
        << none << QByteArray("/run/user/1000/wayland-1") << QByteArray(":1") << xcbFirst;
    QTest::newRow("Wayland only") << none << QByteArray("wayland-0") << none << none;
    QTest::newRow("X11 only") << none << none << QByteArray(":0") << none;
    QTest::newRow("no display") << none << none << none << none;
    QTest::newRow("user chose Wayland")
        << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0") << none;
    QTest::newRow("user chose offscreen")
        << QByteArray("offscreen") << QByteArray("wayland-0") << QByteArray(":0") << none;
    QTest::newRow("user chose xcb") << QByteArray("xcb") << none << QByteArray(":0") << none;
  }
  void choice() {
    QFETCH(QByteArray, qtPlatform);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, x11Display);
    QFETCH(QByteArray, forced);
    QCOMPARE(PlatformToForce({qtPlatform, waylandDisplay, x11Display}), forced);
  }

  // The choice reaches Qt only through the environment of this process.
  void forcingSetsTheEnvironment_data() { choice_data(); }
  void forcingSetsTheEnvironment() {
    QFETCH(QByteArray, qtPlatform);
    QFETCH(QByteArray, waylandDisplay);
    QFETCH(QByteArray, x11Display);
    QFETCH(QByteArray, forced);
    // Each row sets or removes all three variables, so nothing is left over from the row before or
    // from the desktop running the test.
    const auto set = [](const char* name, const QByteArray& value) {
      if (value.isEmpty()) {
        qunsetenv(name);
      } else {
        qputenv(name, value);
      }
    };
    set("QT_QPA_PLATFORM", qtPlatform);
    set("WAYLAND_DISPLAY", waylandDisplay);
    set("DISPLAY", x11Display);
    // The result tells whether the variable was changed; when it was not, the user's own value
    // must still be there.
    QCOMPARE(ForcePlatformFromEnvironment(), !forced.isEmpty());
    QCOMPARE(qgetenv("QT_QPA_PLATFORM"), forced.isEmpty() ? qtPlatform : forced);
  }

  void cleanupTestCase() {
    for (const char* name : {"QT_QPA_PLATFORM", "WAYLAND_DISPLAY", "DISPLAY"}) qunsetenv(name);
  }
};

}  // namespace volmira

// No GUI application is created, so the test needs no display and loads no platform while it
// alters these variables.
QTEST_GUILESS_MAIN(volmira::PlatformChoiceTest)
#include "platform_choice_test.moc"
