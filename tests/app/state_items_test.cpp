// What the data menu says of the exchange, as a person opening it reads it:
// "No board" after a run that found none, until a run finds one; the pause
// while an edit holds the exchange, until a click or F5 resumes it; a
// simulated board for as long as the window runs on one. In both languages.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "app/main_window.h"
#include "tests/support/played_backend.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::PlayedBackend;
using test::WindowFixture;

namespace {

struct StateTexts {
  QString simulated;
  QString noBoard;
  QString paused;
};

const StateTexts kEnglish{"Simulated board", "No board",
                          QString::fromUtf8("Paused \xE2\x80\x94 F5 resumes")};
const StateTexts kFrench{QString::fromUtf8("Carte simul\xC3\xA9"
                                           "e"),
                         "Pas de carte", QString::fromUtf8("En pause \xE2\x80\x94 F5 reprend")};

}  // namespace

class StateItemsTest : public QObject {
  Q_OBJECT

 private:
  TForm1& Form() { return window_->Form(); }

  // Starts the window, in French when asked; runs come from the test alone.
  bool Start(bool french, std::unique_ptr<HidBackend> backend = nullptr) {
    if (!window_->Start(std::move(backend))) return false;
    window_->Timer1()->setInterval(std::chrono::hours(1));
    if (french) window_->Control<QAction>("Francais2")->trigger();
    return true;
  }

  // The items below Chart that the open menu shows, in their order; each must
  // be one that cannot be chosen.
  QStringList StatesShown() {
    auto* menu = window_->Control<QMenu>("dataMenu");
    menu->popup(Form().mapToGlobal(QPoint(0, 0)));
    if (!QTest::qWaitForWindowExposed(menu)) return {"menu not shown"};
    QStringList shown;
    bool belowChart = false;
    for (QAction* item : menu->actions()) {
      if (item == window_->Control<QAction>("chartAction")) {
        belowChart = true;
        continue;
      }
      if (!belowChart || item->isSeparator() || !menu->actionGeometry(item).isValid() ||
          !item->isVisible()) {
        continue;
      }
      shown << (item->isEnabled() ? QStringLiteral("chosen: ") + item->text() : item->text());
    }
    menu->close();
    return shown;
  }

  std::unique_ptr<WindowFixture> window_;

 private slots:
  void init() { window_ = std::make_unique<WindowFixture>(); }
  void cleanup() { window_.reset(); }

  void statesComeAndGoWithTheExchange_data() {
    QTest::addColumn<bool>("french");
    QTest::newRow("English") << false;
    QTest::newRow("French") << true;
  }
  void statesComeAndGoWithTheExchange() {
    QFETCH(bool, french);
    const StateTexts& says = french ? kFrench : kEnglish;
    QVERIFY(Start(french));
    QCOMPARE(StatesShown(), QStringList());
    window_->RunOneTick();
    QCOMPARE(StatesShown(), QStringList());

    window_->bus->Unplug(window_->board);
    window_->RunOneTick();
    QCOMPARE(StatesShown(), QStringList{says.noBoard});
    // Nothing but a run tells: a pause and its end leave it as it is.
    window_->PauseByTyping();
    QCOMPARE(StatesShown(), (QStringList{says.noBoard, says.paused}));
    window_->ResumeByBackgroundClick();
    QCOMPARE(StatesShown(), QStringList{says.noBoard});

    window_->board = window_->bus->Plug();
    window_->Controller().Refresh();
    QCOMPARE(StatesShown(), QStringList{says.noBoard});
    window_->RunOneTick();
    QCOMPARE(StatesShown(), QStringList());

    // Unplugged during the run, after its first write: no board as well.
    window_->board->vanishAfterWrites = static_cast<int>(window_->board->writes.size()) + 1;
    window_->RunOneTick();
    QCOMPARE(StatesShown(), QStringList{says.noBoard});
    window_->board = window_->bus->Plug();
    window_->Controller().Refresh();
    window_->RunOneTick();
    QCOMPARE(StatesShown(), QStringList());

    window_->PauseByTyping();
    QCOMPARE(StatesShown(), QStringList{says.paused});
    QTest::keyClick(window_->Edit(4), Qt::Key_F5);
    QCOMPARE(StatesShown(), QStringList());
    // An arrow resumes too, after the change it makes has paused.
    window_->PauseByTyping();
    window_->Arrow(2, true)->click();
    QCOMPARE(StatesShown(), QStringList());
  }

  // A bad output pauses the exchange as typing does, and the menu says so.
  void badOutputShowsThePause() {
    QVERIFY(Start(false));
    window_->Edit(1)->setText(QStringLiteral("x"));
    window_->ResumeByBackgroundClick();
    QCOMPARE(StatesShown(), QStringList());
    QCOMPARE(window_->RunOneTickClosingBoxes().size(), 1U);
    QCOMPARE(StatesShown(), QStringList{kEnglish.paused});
  }

  void simulatedBoardIsSaidThroughout_data() {
    QTest::addColumn<bool>("french");
    QTest::newRow("English") << false;
    QTest::newRow("French") << true;
  }
  void simulatedBoardIsSaidThroughout() {
    QFETCH(bool, french);
    const StateTexts& says = french ? kFrench : kEnglish;
    const StateTexts& other = french ? kEnglish : kFrench;
    QVERIFY(Start(french, std::make_unique<PlayedBackend>(window_->bus)));
    QCOMPARE(StatesShown(), QStringList{says.simulated});
    window_->bus->Unplug(window_->board);
    window_->RunOneTick();
    window_->PauseByTyping();
    QCOMPARE(StatesShown(), (QStringList{says.simulated, says.noBoard, says.paused}));
    // The other language, then back, while every state shows.
    window_->Control<QAction>(french ? "anglais" : "Francais2")->trigger();
    QCOMPARE(StatesShown(), (QStringList{other.simulated, other.noBoard, other.paused}));
    window_->Control<QAction>(french ? "Francais2" : "anglais")->trigger();
    QCOMPARE(StatesShown(), (QStringList{says.simulated, says.noBoard, says.paused}));
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::StateItemsTest)
#include "state_items_test.moc"
