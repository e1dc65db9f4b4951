// The data menu of the window: recording every run, pause and resume to a CSV
// file, and what happens when the file cannot be made or stops taking rows.

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <optional>

#include "app/main_window.h"
#include "recording/boot_clock.h"
#include "recording/recording_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using sim::Bytes;
using test::BoxCloser;
using test::FileSizeLimit;
using test::WindowFixture;

namespace {

const QString kHeader =
    QStringLiteral("time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note");
// What a run shows in the file from its status on, with the board answering
// raw 128 and 179 and the output fields as they start (0, 1, 1, 1).
const QString kOkRow = QStringLiteral("ok,0E,128,2.50980392156863,179,3.50980392156863,");

QByteArray Contents(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The rows below the header, without their line ends.
QStringList Rows(const QString& path) {
  QStringList lines = QString::fromUtf8(Contents(path)).split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  const qsizetype header = lines.indexOf(kHeader);
  return header < 0 ? QStringList() : lines.sliced(header + 1);
}

// A row from its status on; the time and elapsed fields differ every run.
QString FromStatus(const QString& row) {
  return row.section(QLatin1Char(','), 2);
}

QStringList Statuses(const QString& path) {
  QStringList statuses;
  for (const QString& row : Rows(path)) statuses << row.section(QLatin1Char(','), 2, 2);
  return statuses;
}

int FieldCount(const QString& line) {
  int fields = 1;
  bool quoted = false;
  for (const QChar c : line) {
    if (c == u'"') quoted = !quoted;
    if (c == u',' && !quoted) ++fields;
  }
  return fields;
}

// Empty when the file ends with a line end and every row has all its fields;
// otherwise what is wrong.
QString BrokenRows(const QString& path) {
  const QByteArray contents = Contents(path);
  if (!contents.endsWith('\n')) return QStringLiteral("no line end at the end");
  for (const QString& row : Rows(path)) {
    if (FieldCount(row) != 9) return QStringLiteral("row without 9 fields: ") + row;
  }
  return {};
}

// How a test makes the file stop taking rows.
enum class WriteFault { kRemoved, kSizeLimit };

}  // namespace

class RecordingTest : public QObject {
  Q_OBJECT

 private:
  TForm1& Form() { return window_->Form(); }
  QTimer* Timer1() { return window_->Timer1(); }
  QAction* Action(const char* name) { return window_->Control<QAction>(QLatin1String(name)); }
  QString Path(const QString& name) { return dir_->filePath(name); }

  std::unique_ptr<WindowFixture> window_;
  std::unique_ptr<QTemporaryDir> dir_;

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    window_ = std::make_unique<WindowFixture>();
    window_->board->inputReport = Bytes({0, 128, 179, 0, 0, 0, 0, 0, 0});
    QVERIFY(window_->Start());
    // Runs come from the test alone; the timer still starts and stops as the
    // window decides.
    Timer1()->setInterval(std::chrono::hours(1));
  }
  void cleanup() {
    window_.reset();
    dir_.reset();
    QLocale::setDefault(QLocale::c());
  }

  void dataMenuFollowsTheLanguage_data() {
    QTest::addColumn<QStringList>("languageItems");  // triggered in this order
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QString>("chartTitle");
    const QString english[] = {"Data", QString::fromUtf8("Record to file\xE2\x80\xA6"),
                               "Stop recording", "Chart",
                               QString::fromUtf8("Volmira \xE2\x80\x94 Chart")};
    const QString french[] = {QString::fromUtf8("Donn\xC3\xA9"
                                                "es"),
                              QString::fromUtf8("Enregistrer dans un fichier\xE2\x80\xA6"),
                              QString::fromUtf8("Arr\xC3\xAAter l'enregistrement"), "Graphique",
                              QString::fromUtf8("Volmira \xE2\x80\x94 Graphique")};
    QTest::newRow("at start") << QStringList() << english[0] << english[1] << english[2]
                              << english[3] << english[4];
    QTest::newRow("French") << QStringList{"Francais2"} << french[0] << french[1] << french[2]
                            << french[3] << french[4];
    QTest::newRow("French, then English") << QStringList{"Francais2", "anglais"} << english[0]
                                          << english[1] << english[2] << english[3] << english[4];
  }
  void dataMenuFollowsTheLanguage() {
    QFETCH(QStringList, languageItems);
    QFETCH(QString, title);
    QFETCH(QString, record);
    QFETCH(QString, stop);
    QFETCH(QString, chart);
    QFETCH(QString, chartTitle);
    for (const QString& item : languageItems) window_->Control<QAction>(item)->trigger();
    auto* dataMenu = window_->Control<QMenu>("dataMenu");
    QCOMPARE(Form().menuBar()->actions(),
             (QList<QAction*>{window_->Control<QMenu>("anglais1")->menuAction(),
                              dataMenu->menuAction()}));
    QCOMPARE(dataMenu->title(), title);
    // With a board and the exchange running, the menu says nothing of it
    // (tests/app/state_items_test.cpp): only the items to choose show.
    QList<QAction*> shown;
    for (QAction* item : dataMenu->actions()) {
      if (item->isVisible() && !item->isSeparator()) shown << item;
    }
    QCOMPARE(shown, (QList<QAction*>{Action("recordAction"), Action("stopRecordingAction"),
                                     Action("chartAction")}));
    QCOMPARE(Action("recordAction")->text(), record);
    QCOMPARE(Action("stopRecordingAction")->text(), stop);
    QCOMPARE(Action("chartAction")->text(), chart);
    QCOMPARE(Form().findChild<QWidget*>("chartWindow")->windowTitle(), chartTitle);
  }

  // While recording, the stop item names the file, with the whole path in
  // its tip, in the window's language; the chart says it too.
  void stopItemNamesTheFileBeingRecorded_data() {
    QTest::addColumn<QStringList>("languageItems");  // triggered in this order, before the start
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("stopOtherLanguage");  // once the other language is chosen
    const QString frenchStop = QString::fromUtf8("Arr\xC3\xAAter l'enregistrement de ");
    QTest::newRow("English") << QStringList() << "runs.csv"
                             << "Stop recording runs.csv" << frenchStop + "runs.csv";
    QTest::newRow("French") << QStringList{"Francais2"} << "runs.csv" << frenchStop + "runs.csv"
                            << "Stop recording runs.csv";
    // A menu would take the "&" for the mark of a shortcut letter.
    QTest::newRow("ampersand") << QStringList() << "R&D 3.csv"
                               << "Stop recording R&&D 3.csv" << frenchStop + "R&&D 3.csv";
  }
  void stopItemNamesTheFileBeingRecorded() {
    QFETCH(QStringList, languageItems);
    QFETCH(QString, file);
    QFETCH(QString, stop);
    QFETCH(QString, stopOtherLanguage);
    for (const QString& item : languageItems) window_->Control<QAction>(item)->trigger();
    QAction* stopAction = Action("stopRecordingAction");
    const QString plainStop = stopAction->text();
    auto* chartSource = Form().findChild<QLabel*>("sourceLabel");
    QVERIFY(chartSource != nullptr);
    // The chart's label may be cut to its width; its tip holds the whole text.
    const QString chartLive = chartSource->toolTip();

    window_->StartRecording(Path(file));
    QCOMPARE(stopAction->text(), stop);
    QCOMPARE(stopAction->toolTip(), QDir::toNativeSeparators(Path(file)));
    QCOMPARE(stopAction->statusTip(), QDir::toNativeSeparators(Path(file)));
    QVERIFY(window_->Control<QMenu>("dataMenu")->toolTipsVisible());
    QVERIFY2(chartSource->toolTip().contains(file), qPrintable(chartSource->toolTip()));

    // The language can change while recording.
    window_->Control<QAction>(languageItems.isEmpty() ? "Francais2" : "anglais")->trigger();
    QCOMPARE(stopAction->text(), stopOtherLanguage);
    QCOMPARE(stopAction->toolTip(), QDir::toNativeSeparators(Path(file)));
    window_->Control<QAction>(languageItems.isEmpty() ? "anglais" : "Francais2")->trigger();
    QCOMPARE(stopAction->text(), stop);

    window_->StopRecording();
    QCOMPARE(stopAction->text(), plainStop);
    QCOMPARE(stopAction->toolTip(), plainStop);
    QVERIFY(stopAction->statusTip().isEmpty());
    QCOMPARE(chartSource->toolTip(), chartLive);
  }

  // A long name keeps its start and its end, so that dated names stay apart,
  // and the menu stays about as wide as the window.
  void longFileNameIsCutInTheMiddle() {
    const QString file = QStringLiteral(
        "volmira-20261216-161814-bench-two-second-board-overnight-soak-with-fan.csv");
    window_->StartRecording(Path(file));
    const QString stop = Action("stopRecordingAction")->text();
    QVERIFY2(stop.startsWith(QStringLiteral("Stop recording volmira-2026")), qPrintable(stop));
    QVERIFY2(stop.endsWith(QStringLiteral("fan.csv")), qPrintable(stop));
    QVERIFY2(stop.contains(QChar(u'\u2026')), qPrintable(stop));
    QVERIFY2(stop.size() < file.size(), qPrintable(stop));
    QCOMPARE(Action("stopRecordingAction")->toolTip(), QDir::toNativeSeparators(Path(file)));
    auto* menu = window_->Control<QMenu>("dataMenu");
    QVERIFY2(menu->sizeHint().width() < 2 * Form().width(),
             qPrintable(QString::number(menu->sizeHint().width())));
  }

  // The chart has every run from the start, whether it was open or not, and
  // opening it again only brings it forward.
  void chartOpensOnceWithEveryRunSinceTheStart() {
    auto* chart = Form().findChild<QWidget*>("chartWindow");
    QVERIFY(chart != nullptr);
    QVERIFY(!chart->isVisible());
    window_->RunOneTick();
    window_->RunOneTick();
    Action("chartAction")->trigger();
    QVERIFY(chart->isVisible());
    QVERIFY(chart->isWindow());
    const auto* readout = chart->findChild<QLabel*>("readout1");
    QVERIFY(readout != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    QTRY_VERIFY2(readout->text().contains(QStringLiteral("2.510")), qPrintable(readout->text()));
    Action("chartAction")->trigger();
    QCOMPARE(Form().findChildren<QWidget*>("chartWindow").size(), 1);
  }

  void saveDialogSuggestsADatedFile_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::newRow("English") << false << "Record to file"
                             << "CSV files (*.csv)";
    QTest::newRow("French") << true << "Enregistrer dans un fichier"
                            << "Fichiers CSV (*.csv)";
  }
  void saveDialogSuggestsADatedFile() {
    QFETCH(bool, french);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    if (french) Form().Francais2Click();
    window_->StartRecording(QString());  // cancelled

    QCOMPARE(window_->saveDialogs.size(), std::size_t{1});
    const test::SaveDialogRequest& asked = window_->saveDialogs[0];
    QCOMPARE(asked.caption, caption);
    QCOMPARE(asked.filter, filter);
    const QFileInfo suggested(asked.suggestedPath);
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^volmira-\d{8}-\d{6}\.csv$)"))
                 .match(suggested.fileName())
                 .hasMatch(),
             qPrintable(asked.suggestedPath));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(suggested.absolutePath() == documents || suggested.absolutePath() == QDir::homePath(),
             qPrintable(asked.suggestedPath));

    // Cancelled, nothing starts.
    QVERIFY(!Form().IsRecording());
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
  }

  void recordAndStopTakeTurns() {
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
    window_->StartRecording(Path("a.csv"));
    QVERIFY(Form().IsRecording());
    QVERIFY(!Action("recordAction")->isEnabled());
    QVERIFY(Action("stopRecordingAction")->isEnabled());
    window_->RunOneTick();
    window_->StopRecording();
    QVERIFY(!Form().IsRecording());
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());

    // A stopped recording takes nothing more; the next one, into a file that
    // exists (the dialog asked before replacing it), starts that file afresh.
    window_->RunOneTick();
    QCOMPARE(Rows(Path("a.csv")).size(), 1);
    {
      QFile existing(Path("b.csv"));
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("older contents\n");
    }
    window_->StartRecording(Path("b.csv"));
    QVERIFY(Form().IsRecording());
    window_->RunOneTick();
    window_->StopRecording();
    QVERIFY(Contents(Path("b.csv")).startsWith("# volmira "));
    QVERIFY(!Contents(Path("b.csv")).contains("older contents"));
    QCOMPARE(Rows(Path("b.csv")).size(), 1);
    QCOMPARE(Rows(Path("a.csv")).size(), 1);
  }

  // The file of a stopped recording is closed on a thread of its own; a new
  // recording into the same file, started at once, waits for that rather
  // than finding the file still held and refusing it.
  void aFileStoppedCanBeRecordedToAgainAtOnce() {
    const QString path = Path("again.csv");
    const BoxCloser closer(Timer1());
    for (int round = 0; round < 20; ++round) {
      window_->StartRecording(path);
      QVERIFY2(Form().IsRecording(), qPrintable(QString::number(round)));
      window_->RunOneTick();
      window_->StopRecording();
    }
    QCOMPARE(closer.boxes.size(), std::size_t{0});
    QCOMPARE(Rows(path).size(), 1);
  }

  void runsBecomeRows_data() {
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("edit5");
    QTest::newRow("C") << QLocale::c() << "2.50980392156863";
    QTest::newRow("French") << QLocale(QLocale::French, QLocale::France) << "2,50980392156863";
  }
  void runsBecomeRows() {
    QFETCH(QLocale, locale);
    QFETCH(QString, edit5);
    QLocale::setDefault(locale);
    QEvent change(QEvent::LocaleChange);
    QApplication::sendEvent(&Form(), &change);

    window_->StartRecording(Path("runs.csv"));
    window_->RunOneTick();
    window_->RunOneTick();
    window_->StopRecording();

    // The window follows the user's locale; the file never does.
    QCOMPARE(window_->Edit(5)->text(), edit5);
    const QStringList lines = QString::fromUtf8(Contents(Path("runs.csv"))).split('\n');
    QCOMPARE(lines.size(), 8);
    QVERIFY2(lines[0].startsWith("# volmira "), qPrintable(lines[0]));
    QVERIFY2(
        QRegularExpression(QStringLiteral(R"(^# start: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)"))
            .match(lines[1])
            .hasMatch(),
        qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("# interval: 1 s"));
    QCOMPARE(lines[3], QStringLiteral("# board: first free 0925:1234"));
    QCOMPARE(lines[4], kHeader);
    const QRegularExpression timeAndElapsed(
        QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z,\d+\.\d{3},)"));
    for (const QString& row : {lines[5], lines[6]}) {
      QVERIFY2(timeAndElapsed.match(row).hasMatch(), qPrintable(row));
      QCOMPARE(FromStatus(row), kOkRow);
    }
    QCOMPARE(lines[7], QString());
  }

  void runWithoutABoardBecomesARow() {
    window_->bus->Unplug(window_->board);
    window_->Controller().Refresh();
    window_->StartRecording(Path("none.csv"));
    window_->RunOneTick();
    window_->StopRecording();
    const QStringList rows = Rows(Path("none.csv"));
    QCOMPARE(rows.size(), 1);
    QCOMPARE(FromStatus(rows[0]), QStringLiteral("no-board,,,,,,"));
  }

  void pausesAndResumesBecomeRowsInOrder() {
    window_->StartRecording(Path("pauses.csv"));
    window_->RunOneTick();
    window_->PauseByTyping();
    window_->PauseByTyping();  // already paused: no second row
    QVERIFY(!Timer1()->isActive());
    window_->ResumeByBackgroundClick();
    window_->ResumeByBackgroundClick();  // already running: no second row
    QVERIFY(Timer1()->isActive());
    window_->RunOneTick();
    // An arrow that changes its field pauses through the change, then resumes.
    QTest::mouseClick(window_->Arrow(1, true), Qt::LeftButton);
    QVERIFY(Timer1()->isActive());
    window_->StopRecording();

    QCOMPARE(Statuses(Path("pauses.csv")),
             (QStringList{"ok", "paused", "resumed", "ok", "paused", "resumed"}));
    double previous = 0;
    for (const QString& row : Rows(Path("pauses.csv"))) {
      const double elapsed = row.section(QLatin1Char(','), 1, 1).toDouble();
      QVERIFY2(elapsed >= previous, qPrintable(row));
      previous = elapsed;
      const QString status = row.section(QLatin1Char(','), 2, 2);
      QCOMPARE(FromStatus(row), status == QLatin1String("ok") ? kOkRow : status + ",,,,,,");
    }
  }

  void badOutputIsRecordedBeforeItsBox_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("fromStatus");
    QTest::newRow("letters") << "abc"
                             << QString::fromUtf8(
                                    "bad-output,00,,,,,'abc' n'est pas une valeur enti\xC3\xA8"
                                    "re correcte");
    QTest::newRow("comma") << "1,5"
                           << QString::fromUtf8(
                                  "bad-output,00,,,,,\"'1,5' n'est pas une valeur enti\xC3\xA8"
                                  "re correcte\"");
    QTest::newRow("quotes") << "say \"hi\""
                            << QString::fromUtf8(
                                   "bad-output,00,,,,,\"'say \"\"hi\"\"' n'est pas une valeur "
                                   "enti\xC3\xA8re correcte\"");
  }
  void badOutputIsRecordedBeforeItsBox() {
    QFETCH(QString, field);
    QFETCH(QString, fromStatus);
    window_->Edit(4)->setText(field);
    Form().FormMouseDown();
    window_->StartRecording(Path("bad.csv"));
    const std::vector<test::SeenBox> boxes = window_->RunOneTickClosingBoxes();

    QCOMPARE(boxes.size(), std::size_t{1});
    QVERIFY(Form().IsRecording());
    const QStringList rows = Rows(Path("bad.csv"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(FromStatus(rows[0]), fromStatus);
    QCOMPARE(FromStatus(rows[1]), QStringLiteral("paused,,,,,,"));
  }

  void fileThatCannotBeMadeShowsOneBoxAndChangesNothing_data() {
    QTest::addColumn<bool>("paused");
    QTest::newRow("running") << false;
    QTest::newRow("paused") << true;
  }
  void fileThatCannotBeMadeShowsOneBoxAndChangesNothing() {
    QFETCH(bool, paused);
    if (paused) window_->PauseByTyping();
    const QString path = Path("missing/run.csv");
    BoxCloser closer(Timer1());
    window_->StartRecording(path);

    QCOMPARE(closer.boxes.size(), std::size_t{1});
    QCOMPARE(closer.boxes[0].text, "Cannot record to " + path + ": No such file or directory.");
    QVERIFY(!Form().IsRecording());
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
    QCOMPARE(Timer1()->isActive(), !paused);
    QVERIFY(!QFile::exists(path));
  }

  // Replacing a file another recorder (the service, a volmira-cli) is
  // writing: refused with one box, and that recorder's rows stay as they were.
  void fileAnotherRecorderHoldsIsLeftToIt() {
    const QString path = Path("held.csv");
    auto other = RecordingFile::Create(path.toStdString(), false);
    other->Append("the other recorder's row\n");
    BoxCloser closer(Timer1());
    window_->StartRecording(path);

    QCOMPARE(closer.boxes.size(), std::size_t{1});
    QCOMPARE(closer.boxes[0].text,
             "Cannot record to " + path + ": another recorder is writing to it.");
    QVERIFY(!Form().IsRecording());
    other->Append("and its next\n");
    QCOMPARE(Contents(path), QByteArray("the other recorder's row\nand its next\n"));
  }

  void writeErrorEndsTheRecordingAndTheExchangeGoesOn_data() {
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("failsOnResume");  // else on a run
    QTest::addColumn<QString>("reason");
    QTest::newRow("removed, run") << int(WriteFault::kRemoved) << false << "the file was removed";
    QTest::newRow("removed, resume") << int(WriteFault::kRemoved) << true << "the file was removed";
    QTest::newRow("size limit, run") << int(WriteFault::kSizeLimit) << false << "File too large";
    QTest::newRow("size limit, resume") << int(WriteFault::kSizeLimit) << true << "File too large";
  }
  void writeErrorEndsTheRecordingAndTheExchangeGoesOn() {
    QFETCH(int, fault);
    QFETCH(bool, failsOnResume);
    QFETCH(QString, reason);
    const QString path = Path("fault.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    if (failsOnResume) window_->PauseByTyping();

    std::optional<FileSizeLimit> limit;
    if (static_cast<WriteFault>(fault) == WriteFault::kRemoved) {
      QVERIFY(QFile::remove(path));
    } else {
      // Room for part of one more row, not all of it.
      limit.emplace(static_cast<rlim_t>(QFileInfo(path).size() + 20));
    }
    BoxCloser closer(Timer1());
    if (failsOnResume) {
      window_->ResumeByBackgroundClick();
    } else {
      window_->RunOneTick();
    }
    QVERIFY(!Form().IsRecording());
    QTRY_COMPARE(closer.boxes.size(), std::size_t{1});
    QCOMPARE(closer.boxes[0].text, "Recording to " + path + " stopped: " + reason + ".");
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
    QCOMPARE(Action("stopRecordingAction")->text(), QStringLiteral("Stop recording"));
    const QString chartSource = Form().findChild<QLabel*>("sourceLabel")->toolTip();
    QVERIFY2(!chartSource.contains(QStringLiteral("fault")), qPrintable(chartSource));

    // The exchange goes on, recording nothing and showing no other box.
    QVERIFY(Timer1()->isActive());
    window_->board->writes.clear();
    window_->Edit(5)->clear();
    window_->RunOneTick();
    QCoreApplication::processEvents();
    QCOMPARE(window_->board->writes.size(), std::size_t{3});
    QCOMPARE(window_->Edit(5)->text(), QStringLiteral("2.50980392156863"));
    QCOMPARE(closer.boxes.size(), std::size_t{1});
    limit.reset();

    if (static_cast<WriteFault>(fault) == WriteFault::kRemoved) {
      QVERIFY(!QFile::exists(path));
    } else {
      QCOMPARE(BrokenRows(path), QString());
      QCOMPARE(Statuses(path), failsOnResume ? (QStringList{"ok", "paused"}) : QStringList{"ok"});
    }
  }

  // A tick that comes n whole intervals after the one before (the machine was
  // held up, or asleep) first says so with n - 1 late rows at the missed
  // ticks; a paused timer misses nothing, and its restart counts afresh.
  void ticksThatCouldNotRunBecomeLateRows() {
    BootClock::time_point now{std::chrono::hours(100)};
    Form().SetScheduleClock([&now] { return now; });
    const QString path = Path("late.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    // The fixture's interval is an hour.
    now += std::chrono::minutes(210);
    window_->RunOneTick();
    QCOMPARE(Statuses(path), (QStringList{"ok", "late", "late", "ok"}));
    const QStringList rows = Rows(path);
    QCOMPARE(rows[1].section(QLatin1Char(','), 1, 1), QStringLiteral("3600.000"));
    QCOMPARE(rows[2].section(QLatin1Char(','), 1, 1), QStringLiteral("7200.000"));
    QCOMPARE(rows[3].section(QLatin1Char(','), 1, 1), QStringLiteral("12600.000"));

    window_->PauseByTyping();
    now += std::chrono::hours(5);
    window_->ResumeByBackgroundClick();
    now += std::chrono::minutes(30);
    window_->RunOneTick();
    QCOMPARE(Statuses(path), (QStringList{"ok", "late", "late", "ok", "paused", "resumed", "ok"}));
  }

  // Only the file failed: while its box is open the board still gets its
  // reports every tick, and a bad field met then pauses the exchange as
  // usual, its own box waiting for the first to close.
  void ticksGoOnWhileTheRecordingBoxIsOpen() {
    const QString path = Path("gone.csv");
    window_->StartRecording(path);
    window_->RunOneTick();
    QVERIFY(QFile::remove(path));
    // The timer drives the runs here, as it does for the user.
    Timer1()->setInterval(std::chrono::milliseconds(20));
    auto& writes = window_->board->writes;
    std::size_t writesWhenOpen = 0;
    enum class Step { kWaitForBox, kWaitForTicks, kWaitForPause } step = Step::kWaitForBox;
    int ticksWhileOpen = 0;
    bool exchangeHeld = false;
    const QObject countsTicks;  // goes before what it counts
    connect(Timer1(), &QTimer::timeout, &countsTicks, [&] {
      if (step == Step::kWaitForTicks) ++ticksWhileOpen;
    });
    BoxCloser closer(Timer1(), [&] {
      switch (step) {
        case Step::kWaitForBox:
          writesWhenOpen = writes.size();
          step = Step::kWaitForTicks;
          return false;
        case Step::kWaitForTicks:
          // Two ticks of the running timer, with the box open. Many ticks
          // that wrote nothing: the box holds the exchange, and is closed so
          // that the test says so instead of waiting for ever.
          if (writes.size() < writesWhenOpen + 6) {
            exchangeHeld = ticksWhileOpen >= 50;
            return exchangeHeld;
          }
          window_->Edit(4)->setText(QStringLiteral("abc"));  // pauses
          Form().FormMouseDown();                            // and resumes
          step = Step::kWaitForPause;
          return false;
        case Step::kWaitForPause:
          return !Timer1()->isActive();
      }
      return true;
    });
    window_->RunOneTick();
    QTRY_VERIFY_WITH_TIMEOUT(closer.boxes.size() == 2 || exchangeHeld, 30000);
    QVERIFY2(!exchangeHeld, "the board got no report in 50 ticks while the box was open");
    QCOMPARE(closer.boxes.size(), std::size_t{2});
    QCOMPARE(closer.boxes[0].text, "Recording to " + path + " stopped: the file was removed.");
    QCOMPARE(closer.boxes[1].text,
             QString::fromUtf8("'abc' n'est pas une valeur enti\xC3\xA8re correcte."));
    QCOMPARE(closer.mostOpenAtOnce, 1);
    QVERIFY(!Timer1()->isActive());
    QTRY_COMPARE(closer.OpenNow(), 0);
  }

  void writeErrorDuringAnErrorBoxWaitsForIt() {
    window_->Edit(4)->setText(QStringLiteral("abc"));
    Form().FormMouseDown();
    const QString path = Path("both.csv");
    window_->StartRecording(path);
    const FileSizeLimit full(static_cast<rlim_t>(QFileInfo(path).size()));
    BoxCloser closer(Timer1());
    window_->RunOneTick();

    QTRY_COMPARE(closer.boxes.size(), std::size_t{2});
    QCOMPARE(closer.boxes[0].text,
             QString::fromUtf8("'abc' n'est pas une valeur enti\xC3\xA8re correcte."));
    QCOMPARE(closer.boxes[1].text, "Recording to " + path + " stopped: File too large.");
    QCOMPARE(closer.mostOpenAtOnce, 1);
    QVERIFY(!Form().IsRecording());
  }

  void endingTheWindowEndsTheRecording_data() {
    QTest::addColumn<bool>("closed");  // else destroyed without closing
    QTest::newRow("closed") << true;
    QTest::newRow("destroyed") << false;
  }
  void endingTheWindowEndsTheRecording() {
    QFETCH(bool, closed);
    window_->StartRecording(Path("first.csv"));
    window_->RunOneTick();
    window_->StopRecording();
    window_->StartRecording(Path("last.csv"));
    window_->RunOneTick();
    window_->PauseByTyping();
    if (closed) {
      QVERIFY(Form().close());
      QVERIFY(!Form().IsRecording());
      QVERIFY(!Action("stopRecordingAction")->isEnabled());
    }
    window_->Stop();

    QCOMPARE(BrokenRows(Path("first.csv")), QString());
    QCOMPARE(Statuses(Path("first.csv")), QStringList{"ok"});
    QCOMPARE(BrokenRows(Path("last.csv")), QString());
    QCOMPARE(Statuses(Path("last.csv")), (QStringList{"ok", "paused"}));
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::RecordingTest)
#include "recording_test.moc"
