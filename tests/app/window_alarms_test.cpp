// The setup's alarms in the window, judged on every run whether it records or
// not: the outputs an alarm sets are in their fields at once and sent by the
// next run, its notes are in the rows recorded, and the data menu lists the
// alarms raised, in both languages.

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop_notifier.h"
#include "app/main_window.h"
#include "chart/chart_window.h"
#include "exchange/sim/simulated_backend.h"
#include "recording/boot_clock.h"
#include "setup/setup.h"
#include "tests/support/private_bus.h"
#include "tests/support/recording_csv.h"
#include "tests/support/recording_window.h"
#include "tests/support/setup_file.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using sim::Bytes;
using sim::Report;

namespace {

// Input 1 in tenths of a degree per two codes: code 128 is 25.6 °C, 160 is
// 32.0 °C. The fan goes on above 30 °C and off below 28 °C; output 4 goes off
// while the board is gone.
constexpr std::string_view kFanSetup =
    "name = \"fan\"\n"
    "[in1]\n"
    "name = \"Water\"\n"
    "unit = \"\xC2\xB0"
    "C\"\n"
    "decimals = 1\n"
    "expression = \"raw / 5\"\n"
    "[[alarm]]\n"
    "name = \"Fan on\"\n"
    "input = 1\n"
    "above = 30\n"
    "clear_below = 28\n"
    "outputs = { out1 = 1 }\n"
    "[alarm.cleared]\n"
    "outputs = { out1 = 0 }\n"
    "[[alarm]]\n"
    "name = \"Board gone\"\n"
    "board = \"lost\"\n"
    "outputs = { out4 = 0 }\n";

// The same fan, telling the desktop when it goes on and off.
constexpr std::string_view kNotifyingFanSetup =
    "[in1]\n"
    "unit = \"\xC2\xB0"
    "C\"\n"
    "decimals = 1\n"
    "expression = \"raw / 5\"\n"
    "[[alarm]]\n"
    "name = \"Fan on\"\n"
    "input = 1\n"
    "above = 30\n"
    "clear_below = 28\n"
    "outputs = { out1 = 1 }\n"
    "notify = true\n"
    "[alarm.cleared]\n"
    "outputs = { out1 = 0 }\n"
    "notify = true\n";

// The fan once it has been hot for two hours.
constexpr std::string_view kSlowFanSetup =
    "[in1]\n"
    "unit = \"\xC2\xB0"
    "C\"\n"
    "decimals = 1\n"
    "expression = \"raw / 5\"\n"
    "[[alarm]]\n"
    "name = \"Fan on\"\n"
    "input = 1\n"
    "above = 30\n"
    "clear_below = 28\n"
    "for = \"2h\"\n"
    "outputs = { out1 = 1 }\n";

// What the slow fan's raise at 32.0 °C notes.
constexpr const char* kSlowFanRaised =
    "alarm Fan on raised: in1 32.0 \xC2\xB0"
    "C above 30; out1 1";

// Long enough for a loaded machine to pass a message through the bus.
constexpr int kDeliveryMs = 30000;

Report InputReport(int in1) {
  return Bytes({0, in1, 179, 0, 0, 0, 0, 0, 0});
}

Report OutputReport(int outputByte) {
  return Bytes({0, outputByte, 0, 0, 0, 0, 0, 0, 0});
}

constexpr int kCool = 128;  // 25.6 °C
constexpr int kMild = 145;  // 29.0 °C: between the levels
constexpr int kHot = 160;   // 32.0 °C

}  // namespace

class WindowAlarmsTest : public QObject, private test::RecordingWindowTest {
  Q_OBJECT

 private:
  bool UseFanSetup(std::string_view text = kFanSetup) {
    const QString path = Path(QStringLiteral("fan.toml"));
    if (!test::WriteSetupFile(path, text)) return false;
    setup::ReadSetup read = test::ReadSetupAt(path);
    if (!read.setup) qFatal("the fan setup does not load");
    return Form().UseSetup(read.setup, read.sha256);
  }

  void RunWithInput1(int code) {
    window_->board->inputReport = InputReport(code);
    window_->RunOneTick();
  }

  // The status and the note of each row of the recording at `path`.
  static std::pair<std::vector<std::string>, std::vector<std::string>> StatusesAndNotes(
      const QString& path) {
    std::pair<std::vector<std::string>, std::vector<std::string>> columns;
    for (const auto& row : test::ReadCsv(path.toStdString()).rows) {
      columns.first.push_back(row.at(2));
      columns.second.push_back(row.at(8));
    }
    return columns;
  }

  // The items below Chart that the open menu shows, in their order, marked
  // where one can be chosen.
  QStringList StatesShown() {
    auto* menu = window_->Control<QMenu>(QStringLiteral("dataMenu"));
    menu->popup(Form().mapToGlobal(QPoint(0, 0)));
    if (!QTest::qWaitForWindowExposed(menu)) return {"menu not shown"};
    QStringList shown;
    bool belowChart = false;
    for (QAction* item : menu->actions()) {
      if (item == Action("chartAction")) {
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

 private slots:
  void init() { QVERIFY(MakeWindow()); }
  void cleanup() { window_.reset(); }

  void outputsOfAnAlarmAreSentByTheNextRun() {
    QVERIFY(UseFanSetup());
    QLineEdit* fan = window_->Edit(1);
    Form().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form()));
    fan->setFocus();
    QVERIFY(fan->hasFocus());

    RunWithInput1(kCool);
    QCOMPARE(window_->board->writes.back(), OutputReport(0x0E));
    // The run that finds it hot has sent the fields as they were; the field
    // shows the alarm's output at once, and the exchange goes on.
    RunWithInput1(kHot);
    QCOMPARE(window_->board->writes.back(), OutputReport(0x0E));
    QCOMPARE(fan->text(), QStringLiteral("1"));
    QVERIFY(Timer1()->isActive());
    RunWithInput1(kHot);
    QCOMPARE(window_->board->writes.back(), OutputReport(0x0F));

    // The user has the last word until the alarm changes again.
    QTest::mouseDClick(fan, Qt::LeftButton);
    QCOMPARE(fan->text(), QStringLiteral("0"));
    window_->ResumeByBackgroundClick();
    RunWithInput1(kHot);
    QCOMPARE(window_->board->writes.back(), OutputReport(0x0E));
    RunWithInput1(kMild);
    QCOMPARE(fan->text(), QStringLiteral("0"));
    RunWithInput1(kCool);
    RunWithInput1(kHot);
    QCOMPARE(fan->text(), QStringLiteral("1"));
    RunWithInput1(kCool);
    QCOMPARE(window_->board->writes.back(), OutputReport(0x0F));
    QCOMPARE(fan->text(), QStringLiteral("0"));
    RunWithInput1(kCool);
    QCOMPARE(window_->board->writes.back(), OutputReport(0x0E));
  }

  void notesAreInTheRowsRecorded() {
    QVERIFY(UseFanSetup());
    // Raised before the recording starts: the recording tells only what
    // happens while it runs, and the alarm is not raised again.
    RunWithInput1(kHot);
    const QString path = Path(QStringLiteral("alarms.csv"));
    window_->StartRecording(path);
    RunWithInput1(kHot);
    RunWithInput1(kCool);
    window_->bus->Unplug(window_->board);
    window_->RunOneTick();
    window_->board = window_->bus->Plug();
    window_->Controller().Refresh();
    RunWithInput1(kCool);
    window_->StopRecording();

    std::vector<std::string> notes;
    for (const auto& row : test::ReadCsv(path.toStdString()).rows) notes.push_back(row.at(8));
    const std::vector<std::string> expected{
        "",
        "alarm Fan on cleared: in1 25.6 \xC2\xB0"
        "C below 28; out1 0",
        // The run's own note first.
        "cannot open /dev/hidraw0: No such file or directory; "
        "alarm Board gone raised: board lost (no-board); out4 0",
        "alarm Board gone cleared: board ok",
    };
    QCOMPARE(notes, expected);
  }

  // The chart marks each raise and clear at the run that brought it about,
  // recording or not.
  void theChartMarksRaisesAndClears() {
    QVERIFY(UseFanSetup());
    const auto* chart = Form().findChild<ChartWindow*>(QStringLiteral("chartWindow"));
    QVERIFY(chart != nullptr);
    struct Seen {
      SampleTime time;
      bool raised;
      std::string name;
      bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> expected;
    const auto marks = [&] {
      std::vector<Seen> seen;
      const auto [first, last] = chart->LiveMarks().Between(0, chart->LiveStore().Newest() + 1);
      for (auto mark = first; mark != last; ++mark) {
        seen.push_back({mark->time, mark->raised, mark->name});
      }
      return seen;
    };
    RunWithInput1(kCool);
    RunWithInput1(kHot);
    expected.push_back({chart->LiveStore().Newest(), true, "Fan on"});
    RunWithInput1(kMild);
    RunWithInput1(kCool);
    expected.push_back({chart->LiveStore().Newest(), false, "Fan on"});
    QVERIFY(marks() == expected);
    window_->bus->Unplug(window_->board);
    window_->RunOneTick();
    expected.push_back({chart->LiveStore().Newest(), true, "Board gone"});
    QVERIFY(marks() == expected);
  }

  // The ticks the window could not run (asleep, held up) are rows without a
  // reading, as in a recording of the command line: the count of `for` starts
  // again after them, whether the window records or not.
  void missedTicksStartTheCountAgain() {
    BootClock::time_point now{std::chrono::hours(100)};
    Form().SetScheduleClock([&now] { return now; });
    QVERIFY(UseFanSetup(kSlowFanSetup));
    const QString path = Path(QStringLiteral("late.csv"));
    window_->StartRecording(path);
    RunWithInput1(kHot);
    // The fixture's interval is an hour: two ticks missed.
    now += std::chrono::minutes(210);
    RunWithInput1(kHot);
    now += std::chrono::minutes(60);
    RunWithInput1(kHot);
    QCOMPARE(window_->Edit(1)->text(), QStringLiteral("0"));
    now += std::chrono::minutes(60);
    RunWithInput1(kHot);
    QCOMPARE(window_->Edit(1)->text(), QStringLiteral("1"));
    window_->StopRecording();

    const auto [statuses, notes] = StatusesAndNotes(path);
    QCOMPARE(statuses, (std::vector<std::string>{"ok", "late", "late", "ok", "ok", "ok"}));
    QCOMPARE(notes, (std::vector<std::string>{"", "", "", "", "", kSlowFanRaised}));
  }

  // A pause is a row without a reading too: the hot hour before it does not
  // count towards the two the fan waits for.
  void aPauseStartsTheCountAgain() {
    BootClock::time_point now{std::chrono::hours(100)};
    Form().SetScheduleClock([&now] { return now; });
    QVERIFY(UseFanSetup(kSlowFanSetup));
    const QString path = Path(QStringLiteral("paused.csv"));
    window_->StartRecording(path);
    RunWithInput1(kHot);
    now += std::chrono::minutes(60);
    RunWithInput1(kHot);
    Form().Edit2Change();
    now += std::chrono::minutes(30);
    Form().FormMouseDown();
    for (int hour = 0; hour < 2; ++hour) {
      now += std::chrono::minutes(60);
      RunWithInput1(kHot);
      QCOMPARE(window_->Edit(1)->text(), QStringLiteral("0"));
    }
    now += std::chrono::minutes(60);
    RunWithInput1(kHot);
    QCOMPARE(window_->Edit(1)->text(), QStringLiteral("1"));
    window_->StopRecording();

    const auto [statuses, notes] = StatusesAndNotes(path);
    QCOMPARE(statuses,
             (std::vector<std::string>{"ok", "ok", "paused", "resumed", "ok", "ok", "ok"}));
    QCOMPARE(notes, (std::vector<std::string>{"", "", "", "", "", "", kSlowFanRaised}));
  }

  void raisedAlarmsAreListedInTheDataMenu_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("fanOn");
    QTest::addColumn<QString>("boardGone");
    QTest::addColumn<QString>("noBoard");
    QTest::newRow("English") << false << QStringLiteral("Alarm raised: Fan on")
                             << QStringLiteral("Alarm raised: Board gone")
                             << QStringLiteral("No board");
    QTest::newRow("French") << true
                            << QString::fromUtf8(
                                   "Alarme d\xC3\xA9"
                                   "clench\xC3\xA9"
                                   "e : Fan on")
                            << QString::fromUtf8(
                                   "Alarme d\xC3\xA9"
                                   "clench\xC3\xA9"
                                   "e : Board gone")
                            << QStringLiteral("Pas de carte");
  }
  void raisedAlarmsAreListedInTheDataMenu() {
    QFETCH(bool, french);
    QFETCH(QString, fanOn);
    QFETCH(QString, boardGone);
    QFETCH(QString, noBoard);
    QVERIFY(UseFanSetup());
    if (french) Action("Francais2")->trigger();
    RunWithInput1(kCool);
    QCOMPARE(StatesShown(), QStringList());
    RunWithInput1(kHot);
    QCOMPARE(StatesShown(), QStringList{fanOn});
    window_->bus->Unplug(window_->board);
    window_->RunOneTick();
    QCOMPARE(StatesShown(), (QStringList{noBoard, fanOn, boardGone}));
    window_->board = window_->bus->Plug();
    window_->Controller().Refresh();
    RunWithInput1(kHot);
    QCOMPARE(StatesShown(), QStringList{fanOn});

    // A setup used again starts its alarms cleared.
    QVERIFY(UseFanSetup());
    QCOMPARE(StatesShown(), QStringList());
    RunWithInput1(kHot);
    QCOMPARE(StatesShown(), QStringList{fanOn});
    RunWithInput1(kCool);
    QCOMPARE(StatesShown(), QStringList());
  }

  void notifyingAlarmsShowOnTheDesktop_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("raised");
    QTest::addColumn<QString>("cleared");
    QTest::newRow("English") << false << QStringLiteral("Alarm raised: Fan on")
                             << QStringLiteral("Alarm cleared: Fan on");
    QTest::newRow("French") << true
                            << QString::fromUtf8(
                                   "Alarme d\xC3\xA9"
                                   "clench\xC3\xA9"
                                   "e : Fan on")
                            << QString::fromUtf8(
                                   "Alarme lev\xC3\xA9"
                                   "e : Fan on");
  }
  void notifyingAlarmsShowOnTheDesktop() {
    QFETCH(bool, french);
    QFETCH(QString, raised);
    QFETCH(QString, cleared);
    test::PrivateBus bus;
    const QString address = bus.Start();
    if (address.isEmpty()) QSKIP("no dbus-daemon to start a bus with");
    QVERIFY(bus.StartService());
    Form().SetDesktopNotifier(std::make_unique<DesktopNotifier>(address));
    QVERIFY(UseFanSetup(kNotifyingFanSetup));
    if (french) Action("Francais2")->trigger();

    RunWithInput1(kHot);
    RunWithInput1(kHot);
    RunWithInput1(kCool);
    QTRY_COMPARE_WITH_TIMEOUT(bus.service.received.size(), 2U, kDeliveryMs);
    QCOMPARE(bus.service.received[0].summary, raised);
    QCOMPARE(bus.service.received[0].body,
             QString::fromUtf8("alarm Fan on raised: in1 32.0 \xC2\xB0"
                               "C above 30; out1 1"));
    QCOMPARE(bus.service.received[1].summary, cleared);
    QCOMPARE(bus.service.received[1].body,
             QString::fromUtf8("alarm Fan on cleared: in1 25.6 \xC2\xB0"
                               "C below 28; out1 0"));
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::WindowAlarmsTest)
#include "window_alarms_test.moc"
