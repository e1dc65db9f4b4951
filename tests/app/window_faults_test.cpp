// The window when things go wrong: boards vanishing between and during runs,
// a second board, a board that stalls on read, absurd texts in a field, an
// arrow held while the error box opens, a failing device list. The window must
// keep turning its event loop, release the board, and show bad input in one
// box that fits the screen.

#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "app/main_window.h"
#include "exchange/board.h"
#include "hotplug/device_change_notifier.h"
#include "tests/support/screen_fit.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using sim::Report;
using sim::SimulatedBackend;
using sim::SimulatedBoard;
using sim::SimulatedBus;
using test::BoxCloser;
using test::SeenBox;
using test::WindowFixture;

namespace {

// The simulated stack, with a device list that can fail the way a system
// call does.
class FailingListBackend : public HidBackend {
 public:
  FailingListBackend(std::shared_ptr<SimulatedBus> bus, std::shared_ptr<bool> fail)
      : inner_(std::move(bus)), fail_(std::move(fail)) {}
  std::vector<HidDeviceInfo> Enumerate() override {
    if (*fail_) throw std::runtime_error("HID devices cannot be listed");
    return inner_.Enumerate();
  }
  std::unique_ptr<HidConnection> Open(const std::string& path) override {
    return inner_.Open(path);
  }

 private:
  SimulatedBackend inner_;
  std::shared_ptr<bool> fail_;
};

}  // namespace

class WindowFaultsTest : public QObject {
  Q_OBJECT

 private:
  QLineEdit* Edit(int n) { return window_->Edit(n); }
  void ClickButton1() { window_->RunOneTick(); }
  HidDeviceController& Controller() { return window_->Controller(); }
  bool AnyBoardHeld() { return window_->AnyBoardHeld(); }

  std::unique_ptr<WindowFixture> window_;
  std::shared_ptr<SimulatedBus> bus_;
  std::shared_ptr<SimulatedBoard> board_;

 private slots:
  void init() {
    window_ = std::make_unique<WindowFixture>();
    bus_ = window_->bus;
    board_ = window_->board;
    board_->inputReport = sim::Bytes({0, 51, 102, 0, 0, 0, 0, 0, 0});
    QVERIFY(window_->Start());
    // Runs happen when the test clicks, not when the tick says.
    window_->Form().Edit1Change();
  }
  void cleanup() { window_.reset(); }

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
    const BoxCloser closer;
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
    QVERIFY(closer.boxes.empty());

    // Once the system reports the change the entry goes, and a board plugged
    // in again is used at the next run.
    bus_->Unplug(board_);
    Controller().Refresh();
    QCOMPARE(Controller().DeviceCount(), std::size_t{0});
    auto replugged = bus_->Plug();
    replugged->inputReport = sim::Bytes({0, 255, 0, 0, 0, 0, 0, 0, 0});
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

  // How long a stall blocks the loop is measured by the benchmarks; here the
  // window must come through it with its texts kept and the board free.
  void stalledBoardLeavesTheWindowAsItWasAndRecovers_data() {
    QTest::addColumn<bool>("hangingWrite");  // or a read that gets no answer
    QTest::newRow("read never answered") << false;
    QTest::newRow("write call hangs") << true;
  }

  void stalledBoardLeavesTheWindowAsItWasAndRecovers() {
    QFETCH(bool, hangingWrite);
    if (hangingWrite) {
      board_->hangingWrite = 2;
    } else {
      board_->readStalls = true;
    }
    Edit(5)->setText(QStringLiteral("kept"));
    bool fired = false;
    QTimer::singleShot(0, this, [&] { fired = true; });
    ClickButton1();
    QVERIFY(!fired);  // a run lets no other event in
    QTRY_VERIFY(fired);
    QVERIFY(board_->lastReadTimeoutMs <= 150);
    QCOMPARE(Edit(5)->text(), QStringLiteral("kept"));
    QVERIFY(!AnyBoardHeld());
    QVERIFY(QApplication::activeModalWidget() == nullptr);

    // Still stuck: the next runs touch nothing; once the call returns the
    // exchange goes on by itself.
    const std::size_t writes = board_->writes.size();
    ClickButton1();
    if (hangingWrite) QCOMPARE(board_->writes.size(), writes);
    board_->hangingWrite = 0;
    board_->readStalls = false;
    board_->Release();
    QTRY_VERIFY(!Controller().Device(0).IsStuck());
    ClickButton1();
    QCOMPARE(Edit(5)->text(), QStringLiteral("1"));
    QCOMPARE(board_->opens, board_->closes);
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
    window_->Form().FormMouseDown();
    const std::vector<SeenBox> boxes = window_->RunOneTickClosingBoxes();
    QCOMPARE(boxes.size(), std::size_t{1});
    const SeenBox& box = boxes[0];

    // The message names the whole field as the conversion saw it.
    const QString field = QString::fromStdString(Edit(4)->text().toStdString());
    const QString message = QStringLiteral("'") + field +
                            QString::fromUtf8("' n'est pas une valeur enti\xC3\xA8re correcte.");
    if (box.detailedText.isEmpty()) {
      QCOMPARE(box.text, message);
    } else {
      // Too long to show whole: cut in the middle, kept in full behind the
      // details button.
      QCOMPARE(box.detailedText, message);
      QVERIFY(box.text.size() < message.size());
      QVERIFY(box.text.startsWith(message.left(3)));
      QVERIFY(box.text.endsWith(message.right(10)));
    }
    const QString off = test::OffScreen(box.frame, box.available);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    QVERIFY(box.available.contains(box.okButton));
    QCOMPARE(board_->writes, std::vector<Report>{Report(9, 0)});
    QVERIFY(!AnyBoardHeld());
  }

  void arrowHeldWhenTheErrorBoxOpensStopsAndNoSecondBoxOpens() {
    Edit(4)->setText(QStringLiteral("x"));
    window_->Form().FormMouseDown();
    QToolButton* held = window_->Arrow(1, true);
    int clicks = 0;
    connect(held, &QToolButton::clicked, this, [&clicks] { ++clicks; });
    {
      // The box stays open until the arrow has been let go: an arrow still
      // repeating behind it would resume the exchange and open more boxes.
      const BoxCloser closer(window_->Timer1(), [held] { return !held->isDown(); });
      // Pressed and never released: the release would go to the blocked window.
      QTest::mousePress(held, Qt::LeftButton);
      QTRY_VERIFY_WITH_TIMEOUT(!closer.boxes.empty(), 30000);
      QTRY_VERIFY_WITH_TIMEOUT(closer.OpenNow() == 0, 30000);
      QCOMPARE(closer.mostOpenAtOnce, 1);
      QCOMPARE(closer.boxes.size(), std::size_t{1});
    }
    // An arrow that is not down has no repeat pending: nothing more can come.
    QVERIFY(!held->isDown());
    const int clicksAfterClosing = clicks;
    QCoreApplication::processEvents();
    QCOMPARE(clicks, clicksAfterClosing);
    QCOMPARE(Edit(1)->text(), QStringLiteral("1"));
  }

  void deviceListErrorsShowInTheErrorBox() {
    auto fail = std::make_shared<bool>(false);
    QVERIFY(window_->Start(std::make_unique<FailingListBackend>(bus_, fail)));
    auto* notifier = window_->Form().findChild<DeviceChangeNotifier*>();
    QVERIFY(notifier != nullptr);
    *fail = true;
    std::vector<SeenBox> boxes;
    {
      const BoxCloser closer;
      emit notifier->DevicesChanged();
      boxes = closer.boxes;
    }
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, QStringLiteral("HID devices cannot be listed."));

    // The window carries on, and the next notice that succeeds lists the board.
    *fail = false;
    bus_->Unplug(board_);
    auto replugged = bus_->Plug();
    emit notifier->DevicesChanged();
    ClickButton1();
    QCOMPARE(replugged->writes.size(), std::size_t{3});
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::WindowFaultsTest)
#include "window_faults_test.moc"
