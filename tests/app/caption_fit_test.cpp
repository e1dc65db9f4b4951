// Every caption of the window, in both languages, shows whole with the font
// the program really gets: the French heading "Entrées analogiques" once lost
// its final "s" past the right edge of the client area. The same checks run
// on screens Qt scales by 2 and 1.5 (tests/app/high_dpi), where the glyphs are
// drawn at their own size and may come out wider or narrower than 1x ones.

#include <QAction>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <string>

#include "app/main_window.h"
#include "tests/support/played_backend.h"
#include "tests/support/screen_fit.h"
#include "tests/support/screen_scale.h"
#include "tests/support/setup_file.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::ExpectedScale;
using test::PlayedBackend;
using test::WindowFixture;

namespace {

const QColor kAqua(0, 255, 255);

// The rightmost column of `area` that holds a pixel other than the aqua
// background; -1 when there is none.
int RightmostInk(const QImage& image, const QRect& area) {
  for (int x = area.right(); x >= area.left(); --x) {
    for (int y = area.top(); y <= area.bottom(); ++y) {
      if (image.pixelColor(x, y) != kAqua) return x;
    }
  }
  return -1;
}

// The device pixels a rectangle of logical pixels covers at `ratio`.
QRect InDevicePixels(const QRect& logical, double ratio) {
  return QRectF(QPointF(logical.topLeft()) * ratio, QSizeF(logical.size()) * ratio).toAlignedRect();
}

// Where the ink of `text` ends, in device pixels at `ratio`, when nothing cuts
// it, counted from where the text starts.
int InkEnd(const QString& text, const QFont& font, const QColor& colour, double ratio) {
  const QFontMetrics metrics(font);
  const QSize logical(metrics.horizontalAdvance(text) + 4 * metrics.height(), metrics.height());
  QImage image((QSizeF(logical) * ratio).toSize(), QImage::Format_RGB32);
  image.setDevicePixelRatio(ratio);
  image.fill(kAqua);
  {
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(QRect(QPoint(0, 0), logical), Qt::AlignLeft | Qt::AlignVCenter, text);
  }
  return RightmostInk(image, image.rect());
}

}  // namespace

class CaptionFitTest : public QObject {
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

  // Without it, fontconfig's choice decides, and with some fonts installed
  // that one is too wide or too tall for the labels.
  void panelGetsTheFontItsPackageBrings() {
    QCOMPARE(Form().font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(QFontInfo(Form().font()).family(), QStringLiteral("Liberation Sans"));
    QCOMPARE(QFontInfo(window_->Control<QLabel>("Label3")->font()).family(),
             QStringLiteral("Liberation Sans"));
    QCOMPARE(QFontInfo(window_->Control<QLabel>("Label3")->font()).pixelSize(), 11);
  }

  void labelsShowTheirWholeCaption_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("text");
    // Where the next thing on the label's row starts: a field, or the right
    // edge of the client area.
    QTest::addColumn<int>("room");
    QTest::newRow("Label4") << false << "Label4"
                            << "Numeric output" << 203;
    QTest::newRow("Label3") << false << "Label3"
                            << "Analogic input" << 203;
    QTest::newRow("label1") << false << "label1"
                            << "input1" << 136;
    QTest::newRow("Label2") << false << "Label2"
                            << "input2" << 136;
    QTest::newRow("Label4, French")
        << true << "Label4" << QString::fromUtf8("Sorties num\xC3\xA9riques") << 203;
    QTest::newRow("Label3, French") << true << "Label3"
                                    << QString::fromUtf8(
                                           "Entr\xC3\xA9"
                                           "es analogiques")
                                    << 203;
    QTest::newRow("label1, French") << true << "label1"
                                    << "voie1" << 136;
    QTest::newRow("Label2, French") << true << "Label2"
                                    << "voie2" << 136;
  }
  void labelsShowTheirWholeCaption() {
    QFETCH(bool, french);
    QFETCH(QString, label);
    QFETCH(QString, text);
    QFETCH(int, room);
    if (french) Form().Francais2Click();
    auto* shown = window_->Control<QLabel>(label);
    QCOMPARE(shown->text(), text);
    const QFontMetrics metrics(shown->font());
    const QRect place = shown->geometry();

    // By the font's measures: the text fits its label, and the label its row.
    QVERIFY2(metrics.horizontalAdvance(text) <= place.width(),
             qPrintable(QString::number(metrics.horizontalAdvance(text))));
    QVERIFY2(metrics.height() <= place.height(), qPrintable(QString::number(metrics.height())));
    QVERIFY2(place.x() + place.width() <= room, qPrintable(QString::number(place.right())));

    // On the pixels drawn, in device pixels: the ink ends where the uncut
    // text's ink ends, inside the label, and the first column wholly past the
    // label is bare (at 1.5 the label's last column may hold half a pixel of
    // what follows it).
    const QImage drawn = window_->ClientArea()->grab().toImage();
    const double ratio = drawn.devicePixelRatio();
    QCOMPARE(ratio, ExpectedScale());
    QCOMPARE(drawn.size(), (QSizeF(203, 180) * ExpectedScale()).toSize());
    const QRect inDevice = InDevicePixels(place, ratio);
    const QRect row =
        InDevicePixels(QRect(place.x(), place.y(), room - place.x(), place.height()), ratio);
    const int inkEnd = RightmostInk(drawn, row);
    QCOMPARE(inkEnd, inDevice.x() + InkEnd(text, shown->font(),
                                           shown->palette().color(QPalette::WindowText), ratio));
    QVERIFY2(inkEnd <= inDevice.right(), qPrintable(QString::number(inkEnd)));
    if (inDevice.right() < row.right()) {
      QCOMPARE(RightmostInk(drawn, QRect(inDevice.right() + 1, inDevice.y(), 1, inDevice.height())),
               -1);
    }
  }

  // The menu bar keeps both titles in view: none goes behind the overflow
  // button.
  void menuTitlesFitTheMenuBar_data() {
    QTest::addColumn<bool>("french");
    QTest::newRow("English") << false;
    QTest::newRow("French") << true;
  }
  void menuTitlesFitTheMenuBar() {
    QFETCH(bool, french);
    if (french) Form().Francais2Click();
    QMenuBar* bar = Form().menuBar();
    QCOMPARE(bar->width(), 203);
    for (const char* menu : {"anglais1", "dataMenu"}) {
      const QRect title = bar->actionGeometry(window_->Control<QMenu>(menu)->menuAction());
      QVERIFY2(title.isValid() && title.right() < bar->width(), menu);
    }
  }

  // What the data menu says of the exchange shows whole, on the screen, with
  // all three states at once, and an alarm raised with the longest name of
  // the widest letters.
  void stateItemsShowWhole_data() {
    QTest::addColumn<bool>("french");
    QTest::newRow("English") << false;
    QTest::newRow("French") << true;
  }
  void stateItemsShowWhole() {
    QFETCH(bool, french);
    QVERIFY(window_->Start(std::make_unique<PlayedBackend>(window_->bus)));
    window_->Timer1()->setInterval(std::chrono::hours(1));
    if (french) Form().Francais2Click();
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("gone.toml"));
    const std::string gone =
        "[[alarm]]\nname = \"" + std::string(40, 'W') + "\"\nboard = \"lost\"\n";
    QVERIFY(test::WriteSetupFile(path, gone));
    const setup::ReadSetup read = test::ReadSetupAt(path);
    QVERIFY(read.setup && Form().UseSetup(read.setup, read.sha256));
    window_->bus->Unplug(window_->board);
    window_->RunOneTick();
    window_->PauseByTyping();
    auto* menu = window_->Control<QMenu>("dataMenu");
    menu->popup(Form().mapToGlobal(QPoint(0, 0)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    const QString off = test::OffScreen(menu->geometry(), menu->screen()->availableGeometry());
    QVERIFY2(off.isEmpty(), qPrintable(off));
    const QFontMetrics metrics(menu->font());
    for (const char* name :
         {"simulatedStateItem", "noBoardStateItem", "pausedStateItem", "alarmStateItem1"}) {
      auto* item = window_->Control<QAction>(name);
      const QRect place = menu->actionGeometry(item);
      QVERIFY2(place.isValid(), name);
      QVERIFY2(metrics.horizontalAdvance(item->text()) < place.width(), qPrintable(item->text()));
    }
    menu->close();
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::CaptionFitTest)
#include "caption_fit_test.moc"
