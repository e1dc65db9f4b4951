// The window when things go wrong: boards vanishing between and during runs,
// a second board, a board that stalls on read, absurd texts in a field. The
// window must keep turning its event loop, release the board, and show bad
// input in a box that fits the screen.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/main_window.h"
#include "exchange/board.h"
#include "tests/support/simulated_backend.h"

namespace volmira {

using test::Report;
using test::SimulatedBackend;
using test::SimulatedBoard;
using test::SimulatedBus;

namespace {

// How far past the read bound a run may still return: the machines running
// the tests are shared, and the point is "bounded", not "fast".
constexpr std::chrono::milliseconds kSlack{2000};

// Closes every modal box as soon as it is up and remembers the last one.
class BoxCloser {
 public:
  BoxCloser() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { CloseOpenBox(); });
    timer_.start();
  }

  int boxes = 0;
  QString text;
  QString detailedText;
  QSize size;
  QSize screenSize;

 private:
  void CloseOpenBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible()) return;
    ++boxes;
    text = box->text();
    detailedText = box->detailedText();
    size = box->frameGeometry().size();
    screenSize = box->screen()->availableGeometry().size();
    box->button(QMessageBox::Ok)->click();
  }

  QTimer timer_;
};

}  // namespace

class WindowFaultsTest : public QObject {
  Q_OBJECT

 private:
  QLineEdit* Edit(int n) { return form_->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(n)); }
  void ClickButton1() { form_->findChild<QPushButton*>(QStringLiteral("Button1"))->click(); }
  HidDeviceController& Controller() { return form_->DeviceController(); }
  bool AnyBoardHeld() {
    for (std::size_t i = 0; i < Controller().DeviceCount(); ++i) {
      if (Controller().Device(i).IsHeld()) return true;
    }
    return false;
  }

  std::shared_ptr<SimulatedBus> bus_;
  std::shared_ptr<SimulatedBoard> board_;
  std::unique_ptr<TForm1> form_;

 private slots:
  void init() {
    bus_ = std::make_shared<SimulatedBus>();
    board_ = bus_->Plug();
    board_->inputReport = test::Bytes({0, 51, 102, 0, 0, 0, 0, 0, 0});
    form_ = std::make_unique<TForm1>(std::make_unique<SimulatedBackend>(bus_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    // Runs happen when the test clicks, not when the tick says.
    form_->Edit1Change();
  }
  void cleanup() { form_.reset(); }

  void boardVanishing_data() {
    QTest::addColumn<bool>("duringRun");
    QTest::addColumn<bool>("refreshBeforeRun");
    QTest::addColumn<int>("writesInFaultyRun");
    QTest::newRow("between runs, noticed") << false << true << 0;
    QTest::newRow("between runs, not noticed yet") << false << false << 0;
    QTest::newRow("during a run, after the first write") << true << false << 1;
  }
  void boardVanishing() {
    QFETCH(bool, duringRun);
    QFETCH(bool, refreshBeforeRun);
    QFETCH(int, writesInFaultyRun);
    BoxCloser closer;
    ClickButton1();
    QCOMPARE(board_->writes.size(), std::size_t{3});
    QCOMPARE(Edit(5)->text(), QStringLiteral("1"));
    Edit(5)->setText(QStringLiteral("kept"));

    if (duringRun) {
      board_->vanishAfterWrites = 3 + writesInFaultyRun;
    } else {
      bus_->Unplug(board_);
    }
    if (refreshBeforeRun) Controller().Refresh();
    ClickButton1();
    QCOMPARE(board_->writes.size(), std::size_t(3 + writesInFaultyRun));
    if (duringRun) QCOMPARE(board_->writes.back(), Report(9, 0));
    QCOMPARE(Edit(5)->text(), QStringLiteral("kept"));
    QVERIFY(!AnyBoardHeld());
    QCOMPARE(board_->opens, board_->closes);
    QCOMPARE(closer.boxes, 0);

    // Once the system reports the change the entry goes, and a board plugged
    // in again is used at the next run.
    bus_->Unplug(board_);
    Controller().Refresh();
    QCOMPARE(Controller().DeviceCount(), std::size_t{0});
    auto replugged = bus_->Plug();
    replugged->inputReport = test::Bytes({0, 255, 0, 0, 0, 0, 0, 0, 0});
    Controller().Refresh();
    ClickButton1();
    QCOMPARE(replugged->writes.size(), std::size_t{3});
    QCOMPARE(Edit(5)->text(), QStringLiteral("5"));
    QVERIFY(!AnyBoardHeld());
  }

  void firstOfTwoBoardsIsUsedAndTheSecondLeftAlone() {
    auto second = bus_->Plug();
    Controller().Refresh();
    for (int run = 0; run < 3; ++run) ClickButton1();
    QCOMPARE(board_->writes.size(), std::size_t{9});
    QVERIFY(second->writes.empty());
    QCOMPARE(second->opens, 0);
    QCOMPARE(second->reads, 0);
    QVERIFY(!AnyBoardHeld());
  }

  void stalledReadKeepsTheEventLoopTurning() {
    board_->readStalls = true;
    Edit(5)->setText(QStringLiteral("kept"));
    QElapsedTimer clock;
    qint64 firedAfterMs = -1;
    clock.start();
    QTimer::singleShot(0, this, [&] { firedAfterMs = clock.elapsed(); });
    ClickButton1();
    const qint64 runMs = clock.elapsed();

    QCOMPARE(board_->lastReadTimeoutMs, static_cast<int>(kReadTimeout.count()));
    QVERIFY2(runMs < (kReadTimeout + kSlack).count(), qPrintable(QString::number(runMs)));
    QTRY_VERIFY_WITH_TIMEOUT(firedAfterMs >= 0, static_cast<int>(kSlack.count()));
    QVERIFY2(firedAfterMs < (kReadTimeout + kSlack).count(),
             qPrintable(QString::number(firedAfterMs)));
    QCOMPARE(Edit(5)->text(), QStringLiteral("kept"));
    QVERIFY(!AnyBoardHeld());
    QCOMPARE(board_->opens, board_->closes);

    // The next run after the stall is an ordinary one.
    board_->readStalls = false;
    ClickButton1();
    QCOMPARE(Edit(5)->text(), QStringLiteral("1"));
  }

  void absurdFieldTextGivesOneClearBoxThatFitsTheScreen_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("keyByKey");  // or committed at once, as an input method or paste does
    QTest::newRow("10 000 letters, key by key") << QString(10000, QLatin1Char('x')) << true;
    QTest::newRow("10 000 digits and blanks, at once")
        << QStringLiteral("1 ").repeated(5000) << false;
    QTest::newRow("bytes that are not UTF-8, key by key") << QString::fromUtf8(
                                                                 "\xff\xfe\xc0\xaf\xed\xa0\x80"
                                                                 "1")
                                                          << true;
    QTest::newRow("lone surrogate, at once")
        << QString(QChar(0xD800)) + QStringLiteral("1") << false;
  }
  void absurdFieldTextGivesOneClearBoxThatFitsTheScreen() {
    QFETCH(QString, typed);
    QFETCH(bool, keyByKey);
    Edit(4)->setFocus();
    Edit(4)->selectAll();
    if (keyByKey) {
      for (const QChar c : typed) {
        QTest::sendKeyEvent(QTest::Press, Edit(4), Qt::Key_unknown, QString(c), Qt::NoModifier);
      }
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(typed);
      QApplication::sendEvent(Edit(4), &commit);
    }
    QCOMPARE(Edit(4)->text(), typed);
    form_->FormMouseDown();
    BoxCloser closer;
    ClickButton1();
    QTRY_COMPARE(closer.boxes, 1);

    // The message names the whole field as the conversion saw it.
    const QString field = QString::fromStdString(Edit(4)->text().toStdString());
    const QString message = QStringLiteral("'") + field +
                            QString::fromUtf8("' n'est pas une valeur enti\xC3\xA8re correcte.");
    if (closer.detailedText.isEmpty()) {
      QCOMPARE(closer.text, message);
    } else {
      // Too long to show whole: cut with a visible ellipsis, kept in full
      // behind the details button.
      QCOMPARE(closer.detailedText, message);
      QVERIFY(closer.text.contains(QChar(0x2026)));
      QVERIFY(closer.text.startsWith(message.left(10)));
      QVERIFY(closer.text.endsWith(message.right(30)));
    }
    QVERIFY2(closer.size.width() <= closer.screenSize.width() &&
                 closer.size.height() <= closer.screenSize.height(),
             qPrintable(QStringLiteral("box %1x%2 on a screen of %3x%4")
                            .arg(closer.size.width())
                            .arg(closer.size.height())
                            .arg(closer.screenSize.width())
                            .arg(closer.screenSize.height())));
    QCOMPARE(board_->writes, std::vector<Report>{Report(9, 0)});
    QVERIFY(!AnyBoardHeld());
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::WindowFaultsTest)
#include "window_faults_test.moc"
