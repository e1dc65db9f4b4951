// The window on an X server whose Xft.dpi asks for 200 % or 150 %: the panel
// grows with the menus, by the same factor, every control keeping its place
// of the layout, and the window still opens in the middle of the screen.
// Run by run_at_dpi.sh, with the scale it set up in VOLMIRA_EXPECTED_SCALE.

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "app/main_window.h"
#include "app/panel_layout.h"
#include "tests/support/screen_scale.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::ExpectedScale;
using test::WindowFixture;

namespace {

// A rectangle of logical pixels in the device pixels it covers at `ratio`.
QRectF InDevicePixels(const QRect& logical, double ratio) {
  return {QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio};
}

// Where the X server has a top-level window, in its pixels, relative to the
// root window.
struct ServerGeometry {
  QRect window;
  QSize root;
};

std::optional<ServerGeometry> AskServer(const QWidget& window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();
  const auto id = static_cast<xcb_window_t>(window.winId());
  const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), &std::free);
  if (!geometry) return std::nullopt;
  const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> root(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, geometry->root), nullptr),
      &std::free);
  const std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> origin(
      xcb_translate_coordinates_reply(
          connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr),
      &std::free);
  if (!root || !origin) return std::nullopt;
  return ServerGeometry{QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height),
                        QSize(root->width, root->height)};
}

}  // namespace

class HighDpiTest : public QObject {
  Q_OBJECT

 private:
  TForm1& Form() { return window_->Form(); }

  std::unique_ptr<WindowFixture> window_;

 private slots:
  void init() {
    window_ = std::make_unique<WindowFixture>();
    QVERIFY(window_->Start());
    window_->Timer1()->stop();
  }
  void cleanup() { window_.reset(); }

  // Qt takes the scale from the server; nothing of the program holds it at
  // 1x, neither for the panel nor for the menus that open from it.
  void windowAndMenusTakeTheScreensScale() {
    QCOMPARE(Form().devicePixelRatioF(), ExpectedScale());
    QCOMPARE(window_->ClientArea()->devicePixelRatioF(), ExpectedScale());
    auto* menu = window_->Control<QMenu>("dataMenu");
    menu->popup(Form().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QCOMPARE(menu->devicePixelRatioF(), ExpectedScale());
    menu->close();
  }

  void controlsKeepTheirPlaceAtTheScale_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("placed");
    // Labels take the width of their text, which the font decides.
    QTest::addColumn<bool>("widthFromText");
    for (const auto& group : {layout::kOutputFields, layout::kSpinButtons}) {
      for (const layout::Placement& placement : group) {
        const QString name = QString::fromLatin1(placement.name);
        QTest::newRow(qPrintable(name)) << name << placement.geometry << false;
      }
    }
    for (const layout::Placement& placement : layout::kInputFields) {
      const QString name = QString::fromLatin1(placement.name);
      QTest::newRow(qPrintable(name)) << name << placement.geometry << false;
    }
    for (const layout::LabelPlacement& label : layout::kLabels) {
      const QString name = QString::fromLatin1(label.placement.name);
      QTest::newRow(qPrintable(name)) << name << label.placement.geometry << true;
    }
    QTest::newRow("ClientArea") << "ClientArea" << QRect(0, 0, 203, 180) << false;
  }
  void controlsKeepTheirPlaceAtTheScale() {
    QFETCH(QString, name);
    QFETCH(QRect, placed);
    QFETCH(bool, widthFromText);
    auto* control = window_->Control<QWidget>(name);
    const QRect inClientArea(control->mapTo(window_->ClientArea(), QPoint(0, 0)), control->size());
    const QRectF device = InDevicePixels(inClientArea, control->devicePixelRatioF());
    const QRectF expected = InDevicePixels(placed, ExpectedScale());
    QCOMPARE(device.topLeft(), expected.topLeft());
    QCOMPARE(device.height(), expected.height());
    if (!widthFromText) QCOMPARE(device.width(), expected.width());
  }

  // The X server's own account of the window: the layout's 203 pixels times
  // the scale, give or take the rounding of a half pixel, and centred on the
  // screen within one of the program's pixels (Qt places a window on whole
  // ones, each `scale` of the server's).
  void windowIsScaledAndCentredOnTheServer() {
    const std::optional<ServerGeometry> server = AskServer(Form());
    QVERIFY(server.has_value());
    const QRect window = server->window;
    QVERIFY2(std::abs(window.width() - 203 * ExpectedScale()) <= 0.5,
             qPrintable(QString::number(window.width())));
    const int logicalHeight = 180 + Form().menuBar()->height();
    QVERIFY2(std::abs(window.height() - logicalHeight * ExpectedScale()) <= 0.5,
             qPrintable(QString::number(window.height())));
    const int dx = 2 * window.x() + window.width() - server->root.width();
    const int dy = 2 * window.y() + window.height() - server->root.height();
    QVERIFY2(std::abs(dx) <= 2 * ExpectedScale() && std::abs(dy) <= 2 * ExpectedScale(),
             qPrintable(QStringLiteral("%1x%2+%3+%4 on %5x%6")
                            .arg(window.width())
                            .arg(window.height())
                            .arg(window.x())
                            .arg(window.y())
                            .arg(server->root.width())
                            .arg(server->root.height())));
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::HighDpiTest)
#include "high_dpi_test.moc"
