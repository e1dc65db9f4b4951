#include "app/main_window.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/panel_layout.h"
#include "app/spin_button.h"
#include "tests/support/simulated_backend.h"

namespace volmira {

using test::Bytes;
using test::Report;
using test::SimulatedBackend;
using test::SimulatedBoard;
using test::SimulatedBus;

namespace {

QString Q(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

Report OutputReport(int outputByte) {
  return Bytes({0, outputByte, 0, 0, 0, 0, 0, 0, 0});
}

// Closes the next modal box the moment it opens and remembers what it showed.
struct BoxWatcher {
  QString text;
  int boxesSeen = 0;
  bool timerActiveWhileShown = true;

  void Arm(QObject* context, QTimer* timer) {
    QTimer::singleShot(0, context, [this, timer] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr) return;
      ++boxesSeen;
      text = box->text();
      timerActiveWhileShown = timer->isActive();
      // Let a few event-loop turns pass with the box open: nothing may stack up.
      QTest::qWait(50);
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible() && widget != box) {
          ++boxesSeen;
        }
      }
      box->button(QMessageBox::Ok)->click();
    });
  }
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  TForm1& Form() { return *form_; }
  template <typename T = QWidget>
  T* Control(const char* name) {
    T* control = form_->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  QLineEdit* Edit(int n) { return Control<QLineEdit>(qPrintable(QStringLiteral("Edit%1").arg(n))); }
  SpinButton* Spin(int n) {
    return Control<SpinButton>(qPrintable(QStringLiteral("SpinButton%1").arg(n)));
  }
  QTimer* Timer1() { return Control<QTimer>("Timer1"); }
  QWidget* ClientArea() { return form_->centralWidget(); }
  void PauseByTyping() {
    Edit(4)->setFocus();
    QTest::keyClick(Edit(4), Qt::Key_End);
    QTest::keyClicks(Edit(4), "0");
    Edit(4)->setText(QStringLiteral("1"));
    QVERIFY(!Timer1()->isActive());
  }
  void StartForm() {
    form_ = std::make_unique<TForm1>(std::make_unique<SimulatedBackend>(bus_));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  std::shared_ptr<SimulatedBus> bus_;
  std::shared_ptr<SimulatedBoard> board_;
  std::unique_ptr<TForm1> form_;

 private slots:
  void init() {
    bus_ = std::make_shared<SimulatedBus>();
    board_ = bus_->Plug();
    StartForm();
  }
  void cleanup() {
    form_.reset();
    QLocale::setDefault(QLocale::c());
  }

  void startsWithTheLayoutsTextsAndEnglishLabels() {
    QCOMPARE(Form().objectName(), QStringLiteral("Form1"));
    QCOMPARE(Form().windowTitle(), QStringLiteral("Volmira"));
    QCOMPARE(ClientArea()->size(), layout::kClientSize);
    QCOMPARE(ClientArea()->palette().color(QPalette::Window), layout::kBackground);
    QCOMPARE(Form().font().pixelSize(), layout::kFontPixelSize);
    QCOMPARE(Form().font().family(), Q(layout::kFontFamily));

    const std::array<std::string_view, 4> outputs = {"0", "1", "1", "1"};
    for (int n = 1; n <= 4; ++n) {
      const auto& placement = layout::kOutputFields.at(n - 1);
      QCOMPARE(Edit(n)->text(), Q(outputs.at(n - 1)));
      QCOMPARE(Edit(n)->geometry(), placement.geometry);
      QCOMPARE(Spin(n)->geometry(), layout::kSpinButtons.at(n - 1).geometry);
      QCOMPARE(Spin(n)->focusPolicy(), Qt::NoFocus);
      QCOMPARE(Spin(n)->UpArrow()->focusPolicy(), Qt::NoFocus);
      QCOMPARE(Spin(n)->DownArrow()->focusPolicy(), Qt::NoFocus);
    }
    for (int n = 5; n <= 6; ++n) {
      QVERIFY(Edit(n)->text().isEmpty());
      QCOMPARE(Edit(n)->geometry(), layout::kInputFields.at(n - 5).geometry);
    }

    // The labels keep their left and top edges and fit their English texts.
    const std::vector<std::pair<const char*, const char*>> labels = {{"Label4", "Numeric output"},
                                                                     {"Label3", "Analogic input"},
                                                                     {"label1", "input1"},
                                                                     {"Label2", "input2"}};
    for (const auto& [name, text] : labels) {
      auto* label = Control<QLabel>(name);
      QCOMPARE(label->text(), QString::fromLatin1(text));
      const auto placement =
          std::find_if(layout::kLabels.begin(), layout::kLabels.end(),
                       [&name = name](const auto& l) { return l.placement.name == name; });
      QCOMPARE(label->pos(), placement->placement.geometry.topLeft());
      QCOMPARE(label->width(), label->sizeHint().width());
    }
    QCOMPARE(Control<QLabel>("label1")->palette().color(QPalette::WindowText), layout::kBlue);
    QCOMPARE(Control<QLabel>("Label4")->palette().color(QPalette::WindowText), layout::kBlack);

    auto* button1 = Control<QPushButton>("Button1");
    QVERIFY(!button1->isVisible());
    QCOMPARE(button1->geometry(), layout::kButton1.geometry);

    QCOMPARE(Control<QMenu>("anglais1")->title(), QStringLiteral("Language"));
    QCOMPARE(form_->findChild<QAction*>("anglais")->text(), QStringLiteral("English"));
    QCOMPARE(form_->findChild<QAction*>("Francais2")->text(), QStringLiteral("French"));

    QVERIFY(Timer1()->isActive());
    QCOMPARE(Timer1()->interval(), 1000);
    QCOMPARE(Timer1()->timerType(), Qt::PreciseTimer);
  }

  void focusStartsInEdit1AndTabVisitsTheFieldsOnly() {
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    QCOMPARE(Edit(1)->selectedText(), QStringLiteral("0"));
    for (int n = 2; n <= 6; ++n) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget(), Edit(n));
      QCOMPARE(Edit(n)->selectedText(), Edit(n)->text());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Edit(1));
    for (int n = 6; n >= 2; --n) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
      QCOMPARE(QApplication::focusWidget(), Edit(n));
    }
  }

  void spinArrowsSetTheFieldAndResumeTheExchange_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("pausedBefore");
    QTest::addColumn<QString>("after");
    QTest::newRow("up on 0") << 1 << true << "0" << false << "1";
    QTest::newRow("down on 1") << 2 << false << "1" << false << "0";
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
      Form().FormMouseDown();
    }
    QCOMPARE(Timer1()->isActive(), !pausedBefore);
    QWidget* focused = QApplication::focusWidget();
    QToolButton* arrow = up ? Spin(field)->UpArrow() : Spin(field)->DownArrow();
    QTest::mouseClick(arrow, Qt::LeftButton);
    QCOMPARE(Edit(field)->text(), after);
    QVERIFY(Timer1()->isActive());
    QCOMPARE(QApplication::focusWidget(), focused);
  }

  void arrowChangingTheFieldRestartsTheInterval() {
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
    QMouseEvent move(QEvent::MouseMove, QPointF(-30, -30), up->mapToGlobal(QPointF(-30, -30)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(up, &move);
    QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(-30, -30));
    QCOMPARE(ups, 0);

    QTest::mouseClick(up, Qt::LeftButton);
    QCOMPARE(ups, 1);
  }

  void heldArrowRepeats() {
    int downs = 0;
    connect(Spin(2), &SpinButton::DownClick, this, [&downs] { ++downs; });
    QTest::mousePress(Spin(2)->DownArrow(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(downs >= 3, 5000);
    QTest::mouseRelease(Spin(2)->DownArrow(), Qt::LeftButton);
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
    Form().FormMouseDown();
    QTest::mouseDClick(Edit(field), Qt::LeftButton);
    QCOMPARE(Edit(field)->text(), after);
    QVERIFY(!Timer1()->isActive());
  }

  void onlyTheBareBackgroundResumes_data() {
    QTest::addColumn<QString>("target");  // object name, or empty for the bare surface
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("resumes");
    for (const auto button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
      const QByteArray suffix = QByteArray::number(static_cast<int>(button));
      QTest::newRow("background " + suffix) << QString() << int(button) << true;
      QTest::newRow("label1 " + suffix) << "label1" << int(button) << false;
      QTest::newRow("Label4 " + suffix) << "Label4" << int(button) << false;
      QTest::newRow("Edit5 " + suffix) << "Edit5" << int(button) << false;
    }
    QTest::newRow("arrow, right button") << "Up" << int(Qt::RightButton) << false;
    QTest::newRow("arrow, middle button") << "Up" << int(Qt::MiddleButton) << false;
  }
  void onlyTheBareBackgroundResumes() {
    QFETCH(QString, target);
    QFETCH(int, button);
    QFETCH(bool, resumes);
    PauseByTyping();
    QWidget* widget = target.isEmpty() ? ClientArea()
                      : target == "Up" ? static_cast<QWidget*>(Spin(3)->UpArrow())
                                       : Control(qPrintable(target));
    // Bare surface: below the last output row, left of everything.
    const QPoint where = target.isEmpty() ? QPoint(5, 170) : widget->rect().center();
    QTest::mouseClick(widget, static_cast<Qt::MouseButton>(button), {}, where);
    QCOMPARE(Timer1()->isActive(), resumes);
  }

  void secondPressOfADoubleClickOnTheBackgroundCounts() {
    PauseByTyping();
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 170),
                            ClientArea()->mapToGlobal(QPointF(5, 170)), Qt::LeftButton,
                            Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(ClientArea(), &doubleClick);
    QVERIFY(Timer1()->isActive());
  }

  void languageMenuSwitchesLabelsAndCaptions() {
    auto* anglais = form_->findChild<QAction*>("anglais");
    auto* francais = form_->findChild<QAction*>("Francais2");
    auto* menu = Control<QMenu>("anglais1");
    const auto texts = [&] {
      return QStringList{Control<QLabel>("label1")->text(),
                         Control<QLabel>("Label2")->text(),
                         Control<QLabel>("Label3")->text(),
                         Control<QLabel>("Label4")->text(),
                         anglais->text(),
                         francais->text(),
                         menu->title()};
    };
    const QStringList english = {"input1",  "input2", "Analogic input", "Numeric output",
                                 "Englich", "French", "Language"};
    const QStringList french = {"voie1",
                                "voie2",
                                QString::fromUtf8("Entr\xC3\xA9"
                                                  "es analogiques"),
                                QString::fromUtf8("Sorties num\xC3\xA9riques"),
                                "Anglais",
                                "Francais",
                                "Langage"};
    PauseByTyping();
    anglais->trigger();
    QCOMPARE(texts(), english);
    francais->trigger();
    QCOMPARE(texts(), french);
    auto* label3 = Control<QLabel>("Label3");
    QCOMPARE(label3->pos(), QPoint(96, 32));
    QCOMPARE(label3->width(), label3->sizeHint().width());
    anglais->trigger();
    QCOMPARE(texts(), english);
    anglais->trigger();
    QCOMPARE(texts(), english);
    QVERIFY(!Timer1()->isActive());
  }

  void tickExchangesWithTheBoardAndShowsVolts() {
    board_->inputReport = Bytes({0, 255, 0, 9, 9, 9, 9, 9, 9});
    QTRY_COMPARE_WITH_TIMEOUT(board_->writes.size(), std::size_t{3}, 5000);
    QCOMPARE(board_->writes,
             (std::vector<Report>{Report(9, 0), OutputReport(0x0E), OutputReport(0x0E)}));
    QCOMPARE(Edit(5)->text(), QStringLiteral("5"));
    QCOMPARE(Edit(6)->text(), QStringLiteral("0"));
  }

  void voltsFollowTheUsersDecimalSeparator() {
    board_->inputReport = Bytes({0, 128, 36, 0, 0, 0, 0, 0, 0});
    Control<QPushButton>("Button1")->click();
    QCOMPARE(Edit(5)->text(), QStringLiteral("2.50980392156863"));
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(form_.get(), &change);
    Control<QPushButton>("Button1")->click();
    QCOMPARE(Edit(5)->text(), QStringLiteral("2,50980392156863"));
    QCOMPARE(Edit(6)->text(), QStringLiteral("0,705882352941176"));
  }

  void typedValuesCountAsTheyStand() {
    Edit(2)->selectAll();
    QTest::keyClicks(Edit(2), "5");
    QCOMPARE(Edit(2)->text(), QStringLiteral("5"));
    QVERIFY(!Timer1()->isActive());
    QTest::mouseClick(ClientArea(), Qt::LeftButton, {}, QPoint(5, 170));
    QVERIFY(Timer1()->isActive());
    Control<QPushButton>("Button1")->click();
    QCOMPARE(board_->writes.back(), OutputReport(5 * 2 + 4 + 8));
  }

  void conversionErrorShowsOneBoxAndPausesUntilCorrected() {
    Edit(4)->setText(QStringLiteral("<b>x</b>"));
    Form().FormMouseDown();
    BoxWatcher watcher;
    watcher.Arm(this, Timer1());
    Control<QPushButton>("Button1")->click();

    QCOMPARE(watcher.boxesSeen, 1);
    QCOMPARE(watcher.text,
             QString::fromUtf8("'<b>x</b>' n'est pas une valeur enti\xC3\xA8re correcte."));
    QVERIFY(!watcher.timerActiveWhileShown);
    QVERIFY(!Timer1()->isActive());
    QCOMPARE(board_->writes, std::vector<Report>{Report(9, 0)});
    QVERIFY(!Form().DeviceController().Device(0).IsHeld());
    QVERIFY(Edit(5)->text().isEmpty());

    // Corrected with an arrow, the exchange resumes and works at once.
    QTest::mouseClick(Spin(4)->DownArrow(), Qt::LeftButton);
    QVERIFY(Timer1()->isActive());
    Control<QPushButton>("Button1")->click();
    QCOMPARE(board_->writes.back(), OutputReport(0x06));
  }

  void boardPluggedInAfterStartIsUsedOnceListed() {
    bus_->Unplug(board_);
    form_.reset();
    StartForm();
    auto board = bus_->Plug();
    Control<QPushButton>("Button1")->click();
    QVERIFY(board->writes.empty());
    Form().DeviceController().Refresh();
    Control<QPushButton>("Button1")->click();
    QCOMPARE(board->writes.size(), std::size_t{3});
  }

  void noBoardChangesNothing() {
    bus_->Unplug(board_);
    Form().DeviceController().Refresh();
    Edit(5)->setText(QStringLiteral("kept"));
    Control<QPushButton>("Button1")->click();
    QCOMPARE(Edit(5)->text(), QStringLiteral("kept"));
    QVERIFY(Timer1()->isActive());
  }

  void closingTheWindowReleasesTheBoard() {
    Control<QPushButton>("Button1")->click();
    QVERIFY(Form().close());
    form_.reset();
    QCOMPARE(board_->opens, board_->closes);
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::MainWindowTest)
#include "main_window_test.moc"
