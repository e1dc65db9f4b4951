// The window as a screen reader meets it: every control named and described
// in the window's language, the spin buttons as spin boxes that increase and
// decrease, the background as a pane whose press (or F5) resumes a paused
// exchange, and the error box's text readable.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <set>

#include "app/main_window.h"
#include "app/spin_button.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::WindowFixture;

namespace {

// Takes UTF-8 bytes, with each accented letter spelled as hex escapes. A hex escape runs on
// through every hex digit after it, so a literal is broken off where the next letter is a to f:
// "l'\xC3\xA9" and "change." stay apart, or the c would be read as part of the escape.
QString Fr(const char* utf8) {
  return QString::fromUtf8(utf8);
}

}  // namespace

// Qt Test runs each private slot as a test, once per row of the slot of the same name ending in
// _data, with init() before and cleanup() after every row. So each row gets a window of its own,
// and no language, text or pause carries over to the next.
class AccessibilityTest : public QObject {
  Q_OBJECT

 private:
  TForm1& Form() { return window_->Form(); }
  QTimer* Timer1() { return window_->Timer1(); }

  QWidget* Named(const QString& name) const { return window_->Named(name); }
  // QVERIFY returns without a value and so cannot be used in a function that gives one back;
  // qFatal ends the whole run instead, and callers may use the result without a null check. Qt
  // keeps ownership of the interface: do not delete it.
  static QAccessibleInterface* Readable(QWidget* widget) {
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(widget);
    if (readable == nullptr) qFatal("no accessible interface");
    return readable;
  }
  // "at start" matches neither branch and leaves the window as it opened. "French, then English"
  // makes the trip there and back, so its rows fail if a French text stays behind.
  void ChooseLanguage(const QString& language) {
    if (language == QLatin1String("French")) Form().Francais2Click();
    if (language == QLatin1String("French, then English")) {
      Form().Francais2Click();
      Form().anglaisClick();
    }
  }

  // Owns the window that Form(), Timer1() and Named() reach into; what they return must not be
  // kept beyond the row.
  std::unique_ptr<WindowFixture> window_;

 private slots:
  void init() {
    window_ = std::make_unique<WindowFixture>();
    QVERIFY(window_->Start());
    // Runs come from the test alone.
    Timer1()->setInterval(std::chrono::hours(1));
  }
  // Without this, init() would build the next window before the assignment destroyed the old one,
  // and two would exist for a while.
  void cleanup() { window_.reset(); }

  void controlsAreNamedInTheWindowsLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");  // not checked when empty
    // Qt Test wants streamed values to be of exactly the column's type, so the roles are turned
    // into ints here to match the "role" column.
    const int edit = QAccessible::EditableText;
    const int spin = QAccessible::SpinBox;
    const int button = QAccessible::Button;
    const int pane = QAccessible::Pane;
    // The same eight expectations serve both ways of arriving at English, which makes sixteen
    // rows; the French ones below have texts of their own.
    for (const char* language : {"at start", "French, then English"}) {
      // addRow formats the row's name, as in "at start, Edit1", where newRow takes it as it is.
      // The reference returned lets each caller stream the five values in the order of the
      // columns.
      const auto row = [language](const char* control) -> QTestData& {
        return QTest::addRow("%s, %s", language, control);
      };
      row("Edit1") << language << "Edit1" << edit << "Output 1"
                   << "Numeric output 1, 0 or 1. A double-click toggles it; a change pauses "
                      "the exchange.";
      row("Edit4") << language << "Edit4" << edit << "Output 4" << QString();
      row("Edit5") << language << "Edit5" << edit << "Input 1, volts"
                   << "Analogic input 1 of the board, in volts, read every second.";
      row("Edit6") << language << "Edit6" << edit << "Input 2, volts" << QString();
      row("SpinButton2") << language << "SpinButton2" << spin << "Output 2 arrows"
                         << "Up sets output 2 to 1, down sets it to 0; both resume the "
                            "exchange.";
      row("SpinButton2/Up") << language << "SpinButton2/Up" << button << "Set output 2 to 1"
                            << QString();
      row("SpinButton4/Down") << language << "SpinButton4/Down" << button << "Set output 4 to 0"
                              << QString();
      row("ClientArea") << language << "ClientArea" << pane << "Panel"
                        << "Click here or press F5 to resume the exchange.";
    }
    const char* french = "French";
    QTest::newRow("French, Edit1")
        << french << "Edit1" << edit << "Sortie 1"
        << Fr("Sortie num\xC3\xA9rique 1, 0 ou 1. Un double-clic l'inverse ; une modification "
              "suspend l'\xC3\xA9"
              "change.");
    QTest::newRow("French, Edit4") << french << "Edit4" << edit << "Sortie 4" << QString();
    QTest::newRow("French, Edit5")
        << french << "Edit5" << edit
        << Fr("Entr\xC3\xA9"
              "e 1, volts")
        << Fr("Entr\xC3\xA9"
              "e analogique 1 de la carte, en volts, lue chaque seconde.");
    QTest::newRow("French, Edit6") << french << "Edit6" << edit
                                   << Fr("Entr\xC3\xA9"
                                         "e 2, volts")
                                   << QString();
    QTest::newRow("French, SpinButton2")
        << french << "SpinButton2" << spin
        << Fr("Fl\xC3\xA8"
              "ches de la sortie 2")
        << Fr("Haut met la sortie 2 \xC3\xA0 1, bas la met \xC3\xA0 0 ; les deux reprennent "
              "l'\xC3\xA9"
              "change.");
    QTest::newRow("French, SpinButton2/Up")
        << french << "SpinButton2/Up" << button << Fr("Mettre la sortie 2 \xC3\xA0 1") << QString();
    QTest::newRow("French, SpinButton4/Down") << french << "SpinButton4/Down" << button
                                              << Fr("Mettre la sortie 4 \xC3\xA0 0") << QString();
    QTest::newRow("French, ClientArea")
        << french << "ClientArea" << pane << "Panneau"
        << Fr("Cliquez ici ou appuyez sur F5 pour reprendre l'\xC3\xA9"
              "change.");
  }
  void controlsAreNamedInTheWindowsLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(QString, description);
    ChooseLanguage(language);
    // Looked up only after the language is chosen, so the texts compared are those in force after
    // the switch.
    QAccessibleInterface* readable = Readable(Named(control));
    QCOMPARE(static_cast<int>(readable->role()), role);
    QCOMPARE(readable->text(QAccessible::Name), name);
    if (!description.isEmpty()) QCOMPARE(readable->text(QAccessible::Description), description);
  }

  // What was wrong: six fields all read "edit". Labels read their text.
  void everyControlHasANameOfItsOwn_data() {
    QTest::addColumn<QString>("language");
    QTest::newRow("English") << "at start";
    QTest::newRow("French") << "French";
  }
  void everyControlHasANameOfItsOwn() {
    QFETCH(QString, language);
    ChooseLanguage(language);
    std::set<QString> names;
    int controls = 0;
    // The search goes down through all levels, so the two arrows inside a spin button are met as
    // well as the spin button itself. That is why each one counts for three below.
    for (QWidget* widget : window_->ClientArea()->findChildren<QWidget*>()) {
      if (!widget->isVisible()) continue;
      const QString name = Readable(widget)->text(QAccessible::Name);
      QVERIFY2(!name.isEmpty(), qPrintable(widget->objectName()));
      // insert() gives false for a name already in the set, so two controls sharing a name fail
      // here, with that name as the message.
      QVERIFY2(names.insert(name).second, qPrintable(name));
      ++controls;
    }
    // Four labels, six fields, four spin buttons of two arrows each.
    QCOMPARE(controls, 4 + 6 + 4 * 3);
  }

  void fieldsReadTheirText() {
    // The expected volts equal 128 * 5 / 255 and 179 * 5 / 255, written to 15 significant digits:
    // 2.50980392156863 and 3.50980392156863.
    window_->board->inputReport = sim::Bytes({0, 128, 179, 0, 0, 0, 0, 0, 0});
    window_->RunOneTick();
    QCOMPARE(Readable(window_->Edit(1))->text(QAccessible::Value), QStringLiteral("0"));
    QCOMPARE(Readable(window_->Edit(2))->text(QAccessible::Value), QStringLiteral("1"));
    QCOMPARE(Readable(window_->Edit(5))->text(QAccessible::Value),
             QStringLiteral("2.50980392156863"));
    QCOMPARE(Readable(window_->Edit(6))->text(QAccessible::Value),
             QStringLiteral("3.50980392156863"));
  }

  // Each way sets the field as the arrow does and resumes a paused exchange,
  // even when the field already held that value.
  void spinButtonsIncreaseAndDecrease_data() {
    QTest::addColumn<int>("spin");
    QTest::addColumn<QString>("how");  // an action's name, or "value N"
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    const QString increase = QAccessibleActionInterface::increaseAction();
    const QString decrease = QAccessibleActionInterface::decreaseAction();
    QTest::newRow("increase 0") << 1 << increase << "0"
                                << "1";
    // Already at the maximum, so the value must stay at 1 and not go to 2; "decrease 0" is the
    // same case at the other end.
    QTest::newRow("increase 1") << 2 << increase << "1"
                                << "1";
    QTest::newRow("decrease 1") << 3 << decrease << "1"
                                << "0";
    QTest::newRow("decrease 0") << 1 << decrease << "0"
                                << "0";
    QTest::newRow("value 1 over 0") << 1 << "value 1"
                                    << "0"
                                    << "1";
    QTest::newRow("value 0 over 1") << 4 << "value 0"
                                    << "1"
                                    << "0";
    QTest::newRow("press up arrow") << 1 << "up arrow"
                                    << "0"
                                    << "1";
    QTest::newRow("press down arrow") << 2 << "down arrow"
                                      << "1"
                                      << "0";
  }
  void spinButtonsIncreaseAndDecrease() {
    QFETCH(int, spin);
    QFETCH(QString, how);
    QFETCH(QString, before);
    QFETCH(QString, after);
    SpinButton* spinButton = window_->Spin(spin);
    QAccessibleInterface* readable = Readable(spinButton);
    QAccessibleActionInterface* actions = readable->actionInterface();
    QAccessibleValueInterface* value = readable->valueInterface();
    QVERIFY(actions != nullptr);
    QVERIFY(value != nullptr);
    QCOMPARE(actions->actionNames(), (QStringList{QAccessibleActionInterface::increaseAction(),
                                                  QAccessibleActionInterface::decreaseAction()}));
    QCOMPARE(value->minimumValue(), QVariant(0));
    QCOMPARE(value->maximumValue(), QVariant(1));
    // The test does not set "before": it is what the field holds in a newly started window, 0 for
    // output 1 and 1 for outputs 2 to 4. A new row has to pick a spin button whose field starts at
    // the value it needs.
    QCOMPARE(readable->text(QAccessible::Value), before);
    QCOMPARE(value->currentValue(), QVariant(before.toInt()));

    window_->PauseByTyping();
    // Makes sure the exchange really is paused, or the last check of this test would prove
    // nothing.
    QVERIFY(!Timer1()->isActive());
    if (how.startsWith(QLatin1String("value "))) {
      // Drops the six characters of "value ", so "value 1" sets 1.
      value->setCurrentValue(how.sliced(6).toInt());
    } else if (how.endsWith(QLatin1String("arrow"))) {
      QToolButton* arrow =
          how.startsWith(QLatin1String("up")) ? spinButton->UpArrow() : spinButton->DownArrow();
      Readable(arrow)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    } else {
      actions->doAction(how);
    }
    // Qt's own press of an arrow clicks it a moment later, as a mouse would.
    QTRY_COMPARE(window_->Edit(spin)->text(), after);
    QCOMPARE(readable->text(QAccessible::Value), after);
    QCOMPARE(value->currentValue(), QVariant(after.toInt()));
    // For "increase 1" and "decrease 0" the text is the same before and after, so this is the
    // check that shows the action did something.
    QVERIFY(Timer1()->isActive());
  }

  void spinButtonWithoutANumberHasNoValue() {
    window_->Edit(1)->setText(QStringLiteral("x"));
    QAccessibleInterface* readable = Readable(window_->Spin(1));
    QCOMPARE(readable->text(QAccessible::Value), QStringLiteral("x"));
    // An invalid QVariant, not 0: a reader must not announce a number that the field does not
    // hold, while the text above is still read as typed.
    QVERIFY(!readable->valueInterface()->currentValue().isValid());
  }

  void backgroundResumesWithoutAMouse_data() {
    QTest::addColumn<bool>("byKey");
    QTest::newRow("press action") << false;
    QTest::newRow("F5 in a field") << true;
  }
  void backgroundResumesWithoutAMouse() {
    QFETCH(bool, byKey);
    QAccessibleActionInterface* actions = Readable(window_->ClientArea())->actionInterface();
    QVERIFY(actions != nullptr);
    QCOMPARE(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    QCOMPARE(actions->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
             QStringList{"F5"});

    // Typing pauses; the key then works from the field being typed in.
    window_->PauseByTyping();
    QVERIFY(!Timer1()->isActive());
    if (byKey) {
      // Qt fires a shortcut only in the active window, so the key has to wait for that; the press
      // action does not depend on focus.
      QVERIFY(QTest::qWaitForWindowActive(&Form()));
      QTest::keyClick(window_->Edit(4), Qt::Key_F5);
    } else {
      actions->doAction(QAccessibleActionInterface::pressAction());
    }
    QVERIFY(Timer1()->isActive());
  }

  void errorBoxTextIsReadable() {
    window_->Edit(2)->setText(QStringLiteral("x"));
    const std::vector<test::SeenBox> boxes = window_->RunOneTickClosingBoxes();
    // Checked before boxes[0] is read, which would be out of bounds if no box had appeared.
    QCOMPARE(boxes.size(), std::size_t{1});
    // The message is expected in French although this test never changes the window's language.
    QCOMPARE(boxes[0].accessibleText,
             QString::fromUtf8("'x' n'est pas une valeur enti\xC3\xA8re correcte."));
  }
};

}  // namespace volmira

// Makes the QApplication that widgets need and runs the slots. As the Q_OBJECT class is declared
// in a .cpp, its moc output has to be included below, or the test does not link.
QTEST_MAIN(volmira::AccessibilityTest)
#include "accessibility_test.moc"
