/*
 * Drives the whole main window against a simulated board and checks both what a user sees and what
 * the board receives. Around each test, and each data row of a test, init starts a new
 * WindowFixture and cleanup destroys it, so field texts, timer state and board traffic do not
 * carry over. The tests act on the window through widget events or the fixture's helpers, then
 * read the fields, Timer1 and the reports written to the board. Timer1 stands for the exchange:
 * active means it goes on, stopped means it is paused. Tests about pausing or resuming first bring
 * the timer into the opposite state, since the result would prove nothing otherwise.
 */
#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/spin_button.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using sim::Bytes;
using sim::Report;
using test::WindowFixture;

namespace {

// Builds the nine-byte report that carries the outputs: the output byte sits at index 1 and the
// rest is zero. Edit2, Edit3 and Edit4 count 2, 4 and 8 in that byte, so the starting fields 0, 1,
// 1, 1 give 2 + 4 + 8 = 0x0E.
Report OutputReport(int outputByte) {
  return Bytes({0, outputByte, 0, 0, 0, 0, 0, 0, 0});
}

// How a test puts the clipboard into a field.
enum class PasteBy { kCtrlV, kShiftInsert, kContextMenu };

}  // namespace

// QtTest runs the private slots as tests, apart from init, cleanup and those ending in _data,
// which supply rows. Helpers stay in the plain private section for that reason: PauseByTyping,
// moved among the slots, would be run as a test of its own.
class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  TForm1& Form() { return window_->Form(); }
  QLineEdit* Edit(int n) { return window_->Edit(n); }
  SpinButton* Spin(int n) { return window_->Spin(n); }
  QTimer* Timer1() { return window_->Timer1(); }
  QWidget* ClientArea() { return window_->ClientArea(); }
  // Pauses the exchange and checks that it did pause. A failing QVERIFY returns only from this
  // helper: the test is marked as failed, but its caller runs on.
  void PauseByTyping() {
    window_->PauseByTyping();
    QVERIFY(!Timer1()->isActive());
  }

  // Owns the window and its simulated board. It is null outside the span from init to cleanup, so
  // the accessors above work only within a test.
  std::unique_ptr<WindowFixture> window_;

 private slots:
  // A failure here makes QtTest skip the test function, so the tests can count on a started
  // window.
  void init() {
    window_ = std::make_unique<WindowFixture>();
    QVERIFY(window_->Start());
  }
  // The default locale belongs to the process, not to the window, so destroying the fixture does
  // not restore it. Without the reset, the last locale set by voltsFollowTheUsersDecimalSeparator
  // would reach the tests after it.
  void cleanup() {
    window_.reset();
    QLocale::setDefault(QLocale::c());
  }

  void windowLooksAsLaidOut() {
    QCOMPARE(Form().objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form().windowTitle(), QStringLiteral("Volmira"));
    QCOMPARE(ClientArea()->size(), QSize(203, 180));
    QCOMPARE(ClientArea()->palette().color(QPalette::Window), QColor(0, 255, 255));
    QCOMPARE(Form().font().family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(Form().font().pixelSize(), 11);
    QCOMPARE(window_->Control<QMenu>("anglais1")->title(), QStringLiteral("Language"));
    QCOMPARE(window_->Control<QAction>("anglais")->text(), QStringLiteral("English"));
    QCOMPARE(window_->Control<QAction>("Francais2")->text(), QStringLiteral("French"));
    // The exchange runs from the start, one tick a second. Qt's default coarse timer may be off by
    // 5 percent, 50 ms at this interval, hence the check for a precise one.
    QVERIFY(Timer1()->isActive());
    QCOMPARE(Timer1()->interval(), 1000);
    QCOMPARE(Timer1()->timerType(), Qt::PreciseTimer);
  }

  void controlsSitWhereLaidOut_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");  // null for controls without one
    QTest::addColumn<bool>("visible");
    // Button1 is hidden and also lies past the right edge of the client area, which is 203 wide
    // while the button begins at 216.
    QTest::newRow("Button1") << "Button1" << QRect(216, 64, 57, 25) << "val" << false;
    QTest::newRow("Edit1") << "Edit1" << QRect(40, 32, 17, 21) << "0" << true;
    QTest::newRow("Edit2") << "Edit2" << QRect(40, 64, 17, 21) << "1" << true;
    QTest::newRow("Edit3") << "Edit3" << QRect(40, 96, 17, 21) << "1" << true;
    QTest::newRow("Edit4") << "Edit4" << QRect(40, 128, 17, 21) << "1" << true;
    QTest::newRow("Edit5") << "Edit5" << QRect(136, 72, 33, 21) << "" << true;
    QTest::newRow("Edit6") << "Edit6" << QRect(136, 104, 33, 21) << "" << true;
    QTest::newRow("SpinButton1") << "SpinButton1" << QRect(64, 32, 20, 25) << QString() << true;
    QTest::newRow("SpinButton2") << "SpinButton2" << QRect(64, 64, 20, 25) << QString() << true;
    QTest::newRow("SpinButton3") << "SpinButton3" << QRect(64, 96, 20, 25) << QString() << true;
    QTest::newRow("SpinButton4") << "SpinButton4" << QRect(64, 128, 20, 25) << QString() << true;
  }
  void controlsSitWhereLaidOut() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QWidget* control = window_->Control(name);
    // A widget's geometry is relative to its parent, so the table's numbers mean the same place
    // only while the parent is the client area.
    QCOMPARE(control->parentWidget(), ClientArea());
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(control->isVisible(), visible);
    // Each cast picks the check that fits the control's class. The SpinButton rows match neither
    // of the two text checks, so their null text is not compared.
    if (auto* edit = qobject_cast<QLineEdit*>(control)) QCOMPARE(edit->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
    if (auto* spin = qobject_cast<SpinButton*>(control)) {
      // Without a focus policy the arrows neither take the focus when clicked nor join the Tab
      // order. The focus test and the spin arrow test both depend on this.
      QCOMPARE(spin->focusPolicy(), Qt::NoFocus);
      QCOMPARE(spin->UpArrow()->focusPolicy(), Qt::NoFocus);
      QCOMPARE(spin->DownArrow()->focusPolicy(), Qt::NoFocus);
    }
  }

  void labelsKeepTheirPlaceAndColourAndFitTheirEnglishText_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("topLeft");
    QTest::addColumn<int>("height");
    QTest::addColumn<QColor>("colour");
    QTest::addColumn<QString>("text");
    QTest::newRow("Label4") << "Label4" << QPoint(16, 8) << 13 << QColor(0, 0, 0)
                            << "Numeric output";
    QTest::newRow("Label3") << "Label3" << QPoint(96, 32) << 13 << QColor(0, 0, 0)
                            << "Analogic input";
    QTest::newRow("label1") << "label1" << QPoint(96, 72) << 13 << QColor(0, 0, 255) << "input1";
    QTest::newRow("Label2") << "Label2" << QPoint(96, 104) << 13 << QColor(0, 0, 255) << "input2";
  }
  void labelsKeepTheirPlaceAndColourAndFitTheirEnglishText() {
    QFETCH(QString, name);
    QFETCH(QPoint, topLeft);
    QFETCH(int, height);
    QFETCH(QColor, colour);
    QFETCH(QString, text);
    auto* label = window_->Control<QLabel>(name);
    QCOMPARE(label->text(), text);
    QCOMPARE(label->pos(), topLeft);
    QCOMPARE(label->height(), height);
    // The width depends on the font that is really in use, so it is compared with the label's own
    // size hint and not with a number in the table.
    QCOMPARE(label->width(), label->sizeHint().width());
    QCOMPARE(label->palette().color(QPalette::WindowText), colour);
  }

  // Walks the whole Tab ring forwards, 1 to 6 and back to 1, then backwards from 1 through 6 down
  // to 2. The keys go to whichever widget has the focus, so a wrong stop shows up at the next
  // comparison.
  void focusStartsInEdit1AndTabVisitsTheFieldsOnly() {
    // Focus changes take effect for certain only in an active window, so the test waits for that
    // before it looks at the focus.
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QCOMPARE(Edit(1)->selectedText(), QStringLiteral("0"));
    for (int n = 2; n <= 6; ++n) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), Edit(n));
      // Arriving by Tab selects the whole text, so typing replaces it. Edit5 and Edit6 are still
      // empty here, and for them both sides are empty strings.
      QCOMPARE(Edit(n)->selectedText(), Edit(n)->text());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    for (int n = 6; n >= 2; --n) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      QCOMPARE(QApplication::focusWidget(), Edit(n));
    }
  }

  void onlyADifferentTextPausesTheExchange_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("typed");  // over the whole text, selected
    QTest::addColumn<bool>("pauses");
    QTest::newRow("Edit1 at start, same digit") << 1 << "0" << false;
    QTest::newRow("Edit1 at start, other digit") << 1 << "1" << true;
    QTest::newRow("Edit3, same digit") << 3 << "1" << false;
    // The first 1 replaces the selected 1 and changes nothing; the second makes the text 11, and
    // that is the change that pauses.
    QTest::newRow("Edit4, longer text") << 4 << "11" << true;
  }
  void onlyADifferentTextPausesTheExchange() {
    QFETCH(int, field);
    QFETCH(QString, typed);
    QFETCH(bool, pauses);
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
    Edit(field)->setFocus();
    // With everything selected, the first typed key replaces the old text. Typing 0 over 0 thus
    // ends with the same text, which must leave the timer running.
    Edit(field)->selectAll();
    QTest::keyClicks(Edit(field), typed);
    QCOMPARE(Edit(field)->text(), typed);
    QCOMPARE(Timer1()->isActive(), !pauses);
  }

  void spinArrowsSetTheFieldAndResumeTheExchange_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("pausedBefore");
    QTest::addColumn<QString>("after");
    QTest::newRow("up on 0") << 1 << true << "0" << false << "1";
    QTest::newRow("down on 1") << 2 << false << "1" << false << "0";
    // Up sets 1 and down sets 0 whatever stood there before: up on 1 stays 1, and text such as abc
    // is no error for an arrow.
    QTest::newRow("up on 1, paused") << 3 << true << "1" << true << "1";
    QTest::newRow("down on text, paused") << 4 << false << "abc" << true << "0";
    QTest::newRow("up on empty") << 4 << true << "" << false << "1";
  }
  void spinArrowsSetTheFieldAndResumeTheExchange() {
    QFETCH(int, field);
    QFETCH(bool, up);
    QFETCH(QString, before);
    QFETCH(bool, pausedBefore);
    QFETCH(QString, after);
    Edit(field)->setText(before);
    if (pausedBefore) {
      PauseByTyping();
    } else {
      // Sets the timer going whatever setText did to it. The check below confirms the starting
      // state before the arrow is clicked.
      Form().FormMouseDown();
    }
    QCOMPARE(Timer1()->isActive(), !pausedBefore);
    // Noted before the click, because the arrow must leave the focus where it was, in whichever
    // widget that is.
    QWidget* focused = QApplication::focusWidget();
    QTest::mouseClick(window_->Arrow(field, up), Qt::LeftButton);
    QCOMPARE(Edit(field)->text(), after);
    QVERIFY(Timer1()->isActive());
    QCOMPARE(QApplication::focusWidget(), focused);
  }

  void arrowChangingTheFieldRestartsTheInterval() {
    // Waits until less than 400 ms of the 1000 ms interval remain. Without a restart the remaining
    // time could not then be above 600 right after the click. The 2000 ms limit leaves room for a
    // full period to pass.
    QTRY_VERIFY_WITH_TIMEOUT(Timer1()->remainingTime() < 400, 2000);
    QTest::mouseClick(Spin(1)->UpArrow(), Qt::LeftButton);
    QCOMPARE(Edit(1)->text(), QStringLiteral("1"));
    QVERIFY(Timer1()->remainingTime() > 600);
  }

  void arrowClicksOnlyOnLeftReleaseOverItself() {
    int ups = 0;
    connect(Spin(1), &SpinButton::UpClick, this, [&ups] { ++ups; });
    QToolButton* up = Spin(1)->UpArrow();
    for (const auto button : {Qt::RightButton, Qt::MiddleButton}) {
      QTest::mouseClick(up, button);
    }
    QCOMPARE(ups, 0);
    QCOMPARE(Edit(1)->text(), QStringLiteral("0"));

    // Pressed on the arrow, released beside it: no click.
    QTest::mousePress(up, Qt::LeftButton);
    // The move is built by hand so that it names the left button as held. A Qt button follows the
    // pointer out of its area only while its press is still held, and then lets itself up.
    QMouseEvent move(QEvent::MouseMove, QPointF(-30, -30), up->mapToGlobal(QPointF(-30, -30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(up, &move);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(-30, -30));
    QCOMPARE(ups, 0);

    // A plain click at the end shows that the counter is connected, so the zeros before it mean
    // that no click came.
    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(ups, 1);
  }

  void heldArrowRepeats() {
    int downs = 0;
    connect(Spin(2), &SpinButton::DownClick, this, [&downs] { ++downs; });
    QTest::mousePress(Spin(2)->DownArrow(), Qt::LeftButton);
    // A single press has to give at least three clicks, which only auto-repeat can do.
    QTRY_VERIFY_WITH_TIMEOUT(downs >= 3, 5000);
    QTest::mouseRelease(Spin(2)->DownArrow(), Qt::LeftButton);
    // The first repeat takes the field from 1 to 0 and the later ones leave it there, since down
    // sets 0 and does not subtract.
    QCOMPARE(Edit(2)->text(), QStringLiteral("0"));
  }

  void doubleClickTogglesAndPauses_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("1 becomes 0") << 3 << "1"
                                 << "0";
    QTest::newRow("0 becomes 1") << 1 << "0"
                                 << "1";
    QTest::newRow("text becomes 1") << 2 << "abc"
                                    << "1";
    // The field's text is compared as it stands, not as a number: only an exact 1 turns into 0,
    // and a blank before it already makes it other text.
    QTest::newRow("blank before 1 becomes 1") << 4 << " 1"
                                              << "1";
    QTest::newRow("empty becomes 1") << 4 << ""
                                     << "1";
  }
  void doubleClickTogglesAndPauses() {
    QFETCH(int, field);
    QFETCH(QString, before);
    QFETCH(QString, after);
    Edit(field)->setText(before);
    // The timer runs before the double click, so finding it stopped afterwards is the work of the
    // double click.
    Form().FormMouseDown();
    QTest::mouseDClick(Edit(field), Qt::LeftButton);
    QCOMPARE(Edit(field)->text(), after);
    QVERIFY(!Timer1()->isActive());
  }

  void pasteKeepsTheFirstLineOnly_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("by");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("shown");  // pasted over the whole text, selected
    // The way of pasting travels through the table as an int, so PasteBy needs no metatype
    // declaration. The test casts it back in its switch.
    const auto ctrlV = static_cast<int>(PasteBy::kCtrlV);
    const auto shiftInsert = static_cast<int>(PasteBy::kShiftInsert);
    const auto menu = static_cast<int>(PasteBy::kContextMenu);
    QTest::newRow("Edit1, Ctrl+V, cell with LF") << 1 << ctrlV << "1\n"
                                                 << "1";
    QTest::newRow("Edit2, Ctrl+V, cell with CR LF") << 2 << ctrlV << "0\r\n"
                                                    << "0";
    QTest::newRow("Edit3, Ctrl+V, column of cells") << 3 << ctrlV << "0\r\n1\r\n1\r\n"
                                                    << "0";
    QTest::newRow("Edit4, Ctrl+V, bare CR") << 4 << ctrlV << "0\r1"
                                            << "0";
    QTest::newRow("Edit4, Ctrl+V, no line break") << 4 << ctrlV << "0 1"
                                                  << "0 1";
    // The first line is empty here, so the paste removes the selected text and puts nothing in its
    // place.
    QTest::newRow("Edit4, Ctrl+V, break first") << 4 << ctrlV << "\n1"
                                                << "";
    QTest::newRow("Edit5, Ctrl+V") << 5 << ctrlV << "2.5\r\n"
                                   << "2.5";
    QTest::newRow("Edit6, Ctrl+V") << 6 << ctrlV << "x\ny"
                                   << "x";
    QTest::newRow("Edit2, Shift+Insert") << 2 << shiftInsert << "0\r\n"
                                         << "0";
    QTest::newRow("Edit4, context menu") << 4 << menu << "0\r\n"
                                         << "0";
    QTest::newRow("Edit6, context menu") << 6 << menu << "ab\ncd"
                                         << "ab";
  }
  void pasteKeepsTheFirstLineOnly() {
    QFETCH(int, field);
    QFETCH(int, by);
    QFETCH(QString, clipboard);
    QFETCH(QString, shown);
    QLineEdit* edit = Edit(field);
    // No row expects a 7, so a paste that did nothing cannot pass for a right result.
    edit->setText(QStringLiteral("7"));
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
    edit->setFocus();
    edit->selectAll();
    QApplication::clipboard()->setText(clipboard);
    switch (static_cast<PasteBy>(by)) {
      case PasteBy::kCtrlV:
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        break;
      case PasteBy::kShiftInsert:
        QTest::keyClick(edit, Qt::Key_Insert, Qt::ShiftModifier);
        break;
      case PasteBy::kContextMenu: {
        QContextMenuEvent request(QContextMenuEvent::Mouse, edit->rect().center(),
                                  edit->mapToGlobal(edit->rect().center()));
        QApplication::sendEvent(edit, &request);
        // The line edit opens its menu as a popup without blocking, so the test waits for it to
        // appear before taking its actions.
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        const QList<QAction*> items = menu->actions();
        // Looked up by the beginning of its text, because Qt may append a tab and the shortcut to
        // it.
        const auto paste = std::find_if(items.begin(), items.end(), [](const QAction* item) {
          return item->text().startsWith(QStringLiteral("&Paste"));
        });
        QVERIFY(paste != items.end());
        (*paste)->trigger();
        // Triggering an action from code does not close the menu, and a popup left open would go
        // on taking the input.
        menu->close();
        break;
      }
    }
    QCOMPARE(edit->text(), shown);
  }

  // Left, right and middle presses resume on the bare surface but not on a label or field. The
  // arrow has no left button row here, because a left click on it does resume, as the spin arrow
  // test shows.
  void onlyTheBareBackgroundResumes_data() {
    QTest::addColumn<QString>("target");  // object name, or empty for the bare surface
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("resumes");
    for (const auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
      // The button's number keeps the row names apart across the three passes of the loop.
      const QByteArray suffix = QByteArray::number(static_cast<int>(button));
      QTest::newRow("background " + suffix) << QString() << int(button) << true;
      QTest::newRow("label1 " + suffix) << "label1" << int(button) << false;
      QTest::newRow("Label4 " + suffix) << "Label4" << int(button) << false;
      QTest::newRow("Edit5 " + suffix) << "Edit5" << int(button) << false;
    }
    QTest::newRow("arrow, right button") << "Up" << int(Qt::RightButton) << false;
    QTest::newRow("arrow, middle button") << "Up" << int(Qt::MiddleButton) << false;
    QTest::newRow("background, back button") << QString() << int(Qt::BackButton) << false;
    QTest::newRow("background, forward button") << QString() << int(Qt::ForwardButton) << false;
  }
  void onlyTheBareBackgroundResumes() {
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(bool, resumes);
    PauseByTyping();
    // Up is a word of this table and not looked up as an object name: it stands for the up arrow
    // of the third SpinButton.
    QWidget* widget = target.isEmpty() ? ClientArea()
                      : target == "Up" ? static_cast<QWidget*>(Spin(3)->UpArrow())
                                       : window_->Control(target);
    // Bare surface: below the last output row, left of everything.
    const QPoint where = target.isEmpty() ? QPoint(5, 170) : widget->rect().center();
    QTest::mouseClick(widget, static_cast<Qt::MouseButton>(button), {}, where);
    QCOMPARE(Timer1()->isActive(), resumes);
  }

  // Qt reports the second press of a quick pair as a double click event in place of a press. Only
  // that event is sent, so no earlier press can have resumed the exchange.
  void secondPressOfADoubleClickOnTheBackgroundCounts() {
    PauseByTyping();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 170),
                            ClientArea()->mapToGlobal(QPointF(5, 170)), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ClientArea(), &doubleClick);
    QVERIFY(Timer1()->isActive());
  }

  void languageMenuSwitchesLabelsAndCaptions() {
    auto* anglais = window_->Control<QAction>("anglais");
    auto* francais = window_->Control<QAction>("Francais2");
    auto* menu = window_->Control<QMenu>("anglais1");
    // Reads the texts anew at each call, in the same order as the two expected lists below.
    const auto texts = [&] {
      return QStringList{window_->Control<QLabel>("label1")->text(),
                         window_->Control<QLabel>("Label2")->text(),
                         window_->Control<QLabel>("Label3")->text(),
                         window_->Control<QLabel>("Label4")->text(),
                         anglais->text(),
                         francais->text(),
                         menu->title()};
    };
    const QStringList english = {"input1",  "input2", "Analogic input", "Numeric output",
                                 "Englich", "French", "Language"};
    // The first accented literal is split because a hex escape takes in every hex digit after it,
    // and the e that follows is one. The r in the next word is not, so that literal stays whole.
    const QStringList french = {"voie1",
                                "voie2",
                                QString::fromUtf8("Entr\xC3\xA9"
                                                  "es analogiques"),
                                QString::fromUtf8("Sorties num\xC3\xA9riques"),
                                "Anglais",
                                "Francais",
                                "Langage"};
    // Paused first, so that the last check can show that changing the language does not resume the
    // exchange.
    PauseByTyping();
    anglais->trigger();
    QCOMPARE(texts(), english);
    francais->trigger();
    QCOMPARE(texts(), french);
    auto* label3 = window_->Control<QLabel>("Label3");
    QCOMPARE(label3->pos(), QPoint(96, 32));
    // The label must take the width of its new text while its top left corner stays put.
    QCOMPARE(label3->width(), label3->sizeHint().width());
    anglais->trigger();
    QCOMPARE(texts(), english);
    // Choosing the language already in use must leave every text as it is.
    anglais->trigger();
    QCOMPARE(texts(), english);
    QVERIFY(!Timer1()->isActive());
  }

  // Lets the running timer bring the tick about instead of calling RunOneTick. One tick writes
  // three reports: nine zero bytes, then the output report twice. Input bytes 1 and 2 become Edit5
  // and Edit6, with 255 shown as 5 and 0 as 0; the nines after them must not show.
  void tickExchangesWithTheBoardAndShowsVolts() {
    window_->board->inputReport = Bytes({0, 255, 0, 9, 9, 9, 9, 9, 9});
    QTRY_COMPARE_WITH_TIMEOUT(window_->board->writes.size(), std::size_t{3}, 5000);
    QCOMPARE(window_->board->writes,
             (std::vector<Report>{Report(9, 0), OutputReport(0x0E), OutputReport(0x0E)}));
    QCOMPARE(Edit(5)->text(), QStringLiteral("5"));
    QCOMPARE(Edit(6)->text(), QStringLiteral("0"));
  }

  // The shown value is the input byte times 5 divided by 255, to 15 significant digits: 128 gives
  // 2.50980392156863 and 36 gives 0.705882352941176.
  void voltsFollowTheUsersDecimalSeparator_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("edit5");
    QTest::addColumn<QString>("edit6");
    QTest::newRow("C") << QLocale::c() << "2.50980392156863"
                       << "0.705882352941176";
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "2,50980392156863"
                            << "0,705882352941176";
    // Only the separator follows the locale, here U+066B; the digits stay 0 to 9. The literals are
    // split after the separator because the digits would otherwise be read as part of the hex
    // escape.
    QTest::newRow("Arabic, Egypt") << QLocale(QLocale::Arabic, QLocale::Egypt)
                                   << QString::fromUtf8(
                                          "2\xD9\xAB"
                                          "50980392156863")
                                   << QString::fromUtf8(
                                          "0\xD9\xAB"
                                          "705882352941176");
    QTest::newRow("Persian, Iran") << QLocale(QLocale::Persian, QLocale::Iran)
                                   << QString::fromUtf8(
                                          "2\xD9\xAB"
                                          "50980392156863")
                                   << QString::fromUtf8(
                                          "0\xD9\xAB"
                                          "705882352941176");
  }
  void voltsFollowTheUsersDecimalSeparator() {
    QFETCH(QLocale, locale);
    QFETCH(QString, edit5);
    QFETCH(QString, edit6);
    window_->board->inputReport = Bytes({0, 128, 36, 0, 0, 0, 0, 0, 0});
    QLocale::setDefault(locale);
    // Setting the default locale sends no event to the widgets, so the test sends the change
    // itself, after the new default is in place.
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&Form(), &change);
    window_->RunOneTick();
    QCOMPARE(Edit(5)->text(), edit5);
    QCOMPARE(Edit(6)->text(), edit6);
  }

  void inputFieldsShowTheStartOfTheirText_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("Edit5, 2.5 V") << 5 << "2.50980392156863";
    QTest::newRow("Edit6, 0.7 V") << 6 << "0.705882352941176";
  }
  // The text is wider than the 33 pixel field, and a line edit scrolls to keep its cursor in view.
  // With the cursor at the end the leading digits would be out of sight, which text() cannot tell,
  // so the drawn pixels are compared.
  void inputFieldsShowTheStartOfTheirText() {
    QFETCH(int, field);
    QFETCH(QString, text);
    window_->board->inputReport = Bytes({0, 128, 36, 0, 0, 0, 0, 0, 0});
    window_->RunOneTick();
    QLineEdit* shown = Edit(field);
    QCOMPARE(shown->text(), text);

    // The same field, as a field with that text shows it when nothing has
    // moved its cursor away from the start.
    QLineEdit reference(ClientArea());
    reference.setGeometry(shown->geometry());
    reference.setText(text);
    // setText leaves the cursor at the end, so it has to be moved back for the reference to show
    // the start.
    reference.setCursorPosition(0);
    reference.show();
    // Checked ahead of the images, so that a different font is reported as such and not as a mere
    // difference in pixels.
    QVERIFY(reference.font() == shown->font());
    QCOMPARE(shown->grab().toImage(), reference.grab().toImage());
  }

  void typedValuesCountAsTheyStand() {
    Edit(2)->selectAll();
    QTest::keyClicks(Edit(2), "5");
    QCOMPARE(Edit(2)->text(), QStringLiteral("5"));
    QVERIFY(!Timer1()->isActive());
    window_->ResumeByBackgroundClick();
    QVERIFY(Timer1()->isActive());
    window_->RunOneTick();
    // The 5 is not cut down to a single bit: it counts 5 * 2 = 10 and, with 4 and 8 from the next
    // two fields, the byte is 22.
    QCOMPARE(window_->board->writes.back(), OutputReport(5 * 2 + 4 + 8));
  }

  void conversionErrorShowsOneBoxAndPausesUntilCorrected() {
    // The markup has to come back letter for letter in the message below.
    Edit(4)->setText(QStringLiteral("<b>x</b>"));
    Form().FormMouseDown();
    const std::vector<test::SeenBox> boxes = window_->RunOneTickClosingBoxes();

    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text,
             QString::fromUtf8("'<b>x</b>' n'est pas une valeur enti\xC3\xA8re correcte."));
    // The first check is the timer's state noted with the box, the second its state once the boxes
    // are closed. A timer still running behind the box could have brought up another.
    QVERIFY(!boxes[0].timer1Active);
    QVERIFY(!Timer1()->isActive());
    // The zero report goes out before the fields are converted, so it is the only one written when
    // a conversion fails. The board must still be let go, and no volts are shown.
    QCOMPARE(window_->board->writes, std::vector<Report>{Report(9, 0)});
    QVERIFY(!window_->AnyBoardHeld());
    QVERIFY(Edit(5)->text().isEmpty());

    // Corrected with an arrow, the exchange resumes and works at once.
    QTest::mouseClick(Spin(4)->DownArrow(), Qt::LeftButton);
    QVERIFY(Timer1()->isActive());
    window_->RunOneTick();
    // Edit4 is now 0, which leaves 2 + 4 = 0x06 from Edit2 and Edit3.
    QCOMPARE(window_->board->writes.back(), OutputReport(0x06));
  }

  void boardPluggedInAfterStartIsUsedOnceListed() {
    // The fixture's board is taken away before the window is started again, so this start finds
    // none. The board plugged in next is a new one with its own list of writes.
    window_->bus->Unplug(window_->board);
    QVERIFY(window_->Start());
    auto board = window_->bus->Plug();
    window_->RunOneTick();
    QVERIFY(board->writes.empty());
    // A tick does not look for new boards: the one before this call writes nothing, and the one
    // after it makes a full exchange of three reports.
    window_->Controller().Refresh();
    window_->RunOneTick();
    QCOMPARE(board->writes.size(), std::size_t{3});
  }

  void noBoardChangesNothing() {
    window_->bus->Unplug(window_->board);
    window_->Controller().Refresh();
    // A text that no exchange would produce, so any write to the field would show.
    Edit(5)->setText(QStringLiteral("kept"));
    window_->RunOneTick();
    QCOMPARE(Edit(5)->text(), QStringLiteral("kept"));
    QVERIFY(Timer1()->isActive());
  }

  void closingTheWindowReleasesTheBoard() {
    // A tick comes first so that the board has been in use by the time the window closes.
    window_->RunOneTick();
    QVERIFY(Form().close());
    window_->Stop();
    QCOMPARE(window_->board->opens, window_->board->closes);
  }
};

}  // namespace volmira

// Widgets need a QApplication, which this main creates. The moc output is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(volmira::MainWindowTest)
#include "main_window_test.moc"
