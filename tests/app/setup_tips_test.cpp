// The panel with a setup, as a person hovering over it and a screen reader
// meet it: each input field's tip and description say the input's name,
// value and unit after each run, in the window's language and with the
// field's decimal separator; the outputs' fields and arrows carry their
// names. The fields themselves still show the volts.

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <memory>

#include "app/main_window.h"
#include "app/spin_button.h"
#include "exchange/sim/simulated_backend.h"
#include "tests/support/recording_window.h"
#include "tests/support/setup_file.h"

namespace volmira {

using test::RecordingWindowTest;

namespace {

QString Fr(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The languages chosen before a run and after it, in order.
struct Languages {
  const char* before;
  const char* after;
};

}  // namespace

class SetupTipsTest : public QObject, public RecordingWindowTest {
  Q_OBJECT

 private:
  QWidget* Named(const QString& name) const { return window_->Named(name); }
  static QString Description(QWidget* widget) {
    QAccessibleInterface* readable = QAccessible::queryAccessibleInterface(widget);
    if (readable == nullptr) qFatal("no accessible interface");
    return readable->text(QAccessible::Description);
  }
  void UseBoiler() {
    const QString path = Path(QStringLiteral("boiler.toml"));
    QVERIFY(test::WriteSetupFile(path, test::kBoilerSetup));
    setup::ReadSetup read = test::ReadSetupAt(path);
    QVERIFY(read.setup != nullptr);
    QVERIFY(Form().UseSetup(read.setup, read.sha256));
  }
  void Choose(const QString& languages) {
    for (const QString& language : languages.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
      if (language == QLatin1String("fr")) Form().Francais2Click();
      if (language == QLatin1String("en")) Form().anglaisClick();
    }
  }

 private slots:
  void init() { QVERIFY(MakeWindow()); }
  void cleanup() {
    window_.reset();
    QLocale::setDefault(QLocale::c());
  }

  // The tip and the description of each control after one run on a board
  // that reads codes 128 and 179, in the language chosen before or after the
  // run: a language chosen later changes them without waiting for a run.
  void tipsSayNamesValuesAndUnits_data() {
    QTest::addColumn<bool>("withSetup");
    QTest::addColumn<QString>("before");  // languages chosen before the run
    QTest::addColumn<QString>("after");   // and after it
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("description");
    const QString temperature =
        Fr("Water temperature: 24.8 \xC2\xB0"
           "C (2.50980392156863 V)");
    const QString pumpField =
        "Pump. Numeric output 1, 0 or 1. A double-click toggles it; a change pauses the "
        "exchange.";
    for (const Languages languages :
         {Languages{"", ""}, Languages{"", "fr,en"}, Languages{"fr,en", ""}}) {
      const auto row = [languages](const char* control) -> QTestData& {
        return QTest::addRow("English, before '%s', after '%s', %s", languages.before,
                             languages.after, control)
               << true << languages.before << languages.after << control;
      };
      row("Edit5") << temperature << temperature;
      row("Edit6") << "input2: 3.50980392156863 V"
                   << "input2: 3.50980392156863 V";
      row("Edit1") << "Pump" << pumpField;
      row("SpinButton1") << "Pump"
                         << "Pump. Up sets output 1 to 1, down sets it to 0; both resume the "
                            "exchange.";
      row("SpinButton3/Up") << "Valve"
                            << "Valve";
      row("SpinButton3/Down") << "Valve"
                              << "Valve";
      // Unnamed in the setup: as without one.
      row("Edit2") << ""
                   << "Numeric output 2, 0 or 1. A double-click toggles it; a change pauses the "
                      "exchange.";
      row("SpinButton4/Up") << ""
                            << "";
    }
    for (const Languages languages : {Languages{"fr", ""}, Languages{"", "fr"}}) {
      const auto row = [languages](const char* control) -> QTestData& {
        return QTest::addRow("French, before '%s', after '%s', %s", languages.before,
                             languages.after, control)
               << true << languages.before << languages.after << control;
      };
      row("Edit5") << temperature << temperature;
      row("Edit6") << "voie2: 3.50980392156863 V"
                   << "voie2: 3.50980392156863 V";
      row("Edit1") << "Pump"
                   << Fr("Pump. Sortie num\xC3\xA9rique 1, 0 ou 1. Un double-clic l'inverse ; "
                         "une modification suspend l'\xC3\xA9"
                         "change.");
      row("SpinButton3/Down") << "Valve"
                              << "Valve";
    }
    // Without a setup the fields keep what they had.
    QTest::newRow("no setup, Edit5")
        << false << ""
        << ""
        << "Edit5"
        << ""
        << "Analogic input 1 of the board, in volts, read every second.";
    QTest::newRow("no setup, Edit1")
        << false << ""
        << ""
        << "Edit1"
        << ""
        << "Numeric output 1, 0 or 1. A double-click toggles it; a change pauses the exchange.";
  }
  void tipsSayNamesValuesAndUnits() {
    QFETCH(bool, withSetup);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, control);
    QFETCH(QString, tip);
    QFETCH(QString, description);
    if (withSetup) UseBoiler();
    Choose(before);
    window_->RunOneTick();
    Choose(after);
    QCOMPARE(Named(control)->toolTip(), tip);
    QCOMPARE(Description(Named(control)), description);
    // The fields go on showing the volts.
    QCOMPARE(window_->Edit(5)->text(), QStringLiteral("2.50980392156863"));
    QCOMPARE(window_->Edit(6)->text(), QStringLiteral("3.50980392156863"));
  }

  // Each run brings its own value, and a code the scale gives no number for
  // says so in the window's language.
  void tipsFollowEachRun_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("tip");
    QTest::newRow("code 1") << 1 << false
                            << Fr("Water temperature: 239.1 \xC2\xB0"
                                  "C (0.0196078431372549 V)");
    QTest::newRow("code 0") << 0 << false << "Water temperature: no value (0 V)";
    QTest::newRow("code 255") << 255 << false << "Water temperature: no value (5 V)";
    QTest::newRow("code 0, French") << 0 << true << "Water temperature: pas de valeur (0 V)";
  }
  void tipsFollowEachRun() {
    QFETCH(int, code);
    QFETCH(bool, french);
    QFETCH(QString, tip);
    UseBoiler();
    if (french) Form().Francais2Click();
    window_->RunOneTick();
    window_->board->inputReport = sim::Bytes({0, code, 179, 0, 0, 0, 0, 0, 0});
    window_->RunOneTick();
    QCOMPARE(window_->Edit(5)->toolTip(), tip);
    QCOMPARE(Description(window_->Edit(5)), tip);
  }

  // The value takes the field's decimal separator, as the volts do.
  void tipsTakeTheFieldsDecimalSeparator() {
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&Form(), &change);
    UseBoiler();
    window_->RunOneTick();
    QCOMPARE(window_->Edit(5)->text(), QStringLiteral("2,50980392156863"));
    QCOMPARE(window_->Edit(5)->toolTip(), Fr("Water temperature: 24,8 \xC2\xB0"
                                             "C (2,50980392156863 V)"));
  }

  // Before any reading the tip names the field; hovering shows it.
  void aPersonHoveringSeesTheTip() {
    UseBoiler();
    QLineEdit* field = window_->Edit(5);
    const auto hover = [field] {
      const QPoint at(4, 4);
      QHelpEvent help(QEvent::ToolTip, at, field->mapToGlobal(at));
      QApplication::sendEvent(field, &help);
      return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(hover(), Fr("Water temperature (\xC2\xB0"
                         "C)"));
    window_->RunOneTick();
    QCOMPARE(hover(), Fr("Water temperature: 24.8 \xC2\xB0"
                         "C (2.50980392156863 V)"));
    QToolTip::hideText();
  }

  // A setup that names less than the one before takes the names it no
  // longer has away.
  void anotherSetupReplacesTheNames() {
    UseBoiler();
    window_->RunOneTick();
    const QString path = Path(QStringLiteral("plain.toml"));
    QVERIFY(test::WriteSetupFile(path, "[in1]\nname = \"Supply\"\n"));
    setup::ReadSetup read = test::ReadSetupAt(path);
    QVERIFY(Form().UseSetup(read.setup, read.sha256));
    QCOMPARE(window_->Edit(5)->toolTip(), QStringLiteral("Supply: 2.50980392156863 V"));
    QCOMPARE(window_->Edit(1)->toolTip(), QString());
    QCOMPARE(Description(window_->Edit(1)),
             QStringLiteral("Numeric output 1, 0 or 1. A double-click toggles it; a change "
                            "pauses the exchange."));
    QCOMPARE(window_->Arrow(3, true)->toolTip(), QString());
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::SetupTipsTest)
#include "setup_tips_test.moc"
