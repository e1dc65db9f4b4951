// The data menu of the window: its items in both languages, the file being
// recorded named in them, the chart it opens and the dialog that asks for a
// file.

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>

#include "app/main_window.h"
#include "tests/support/recording_window.h"
#include "tests/support/window_fixture.h"

namespace volmira {

// Drives a window through its own menu actions and reads the resulting texts, tips and enabled
// states back from the live widgets. Qt Test calls init before and cleanup after every data row,
// so each row starts with a fresh window, in its starting language and with nothing recorded. The
// _data slots supply language items to trigger in order, or a flag, along with the expected texts,
// and the slot of the same name fetches them by column name. The window, its form and the path and
// action helpers come from the private base; QObject has to stay the first base for moc.
class RecordingMenuTest : public QObject, private test::RecordingWindowTest {
  Q_OBJECT

 private slots:
  // A failed QVERIFY here makes Qt Test skip the row's body, so the tests use window_ without
  // checking it.
  void init() { QVERIFY(MakeWindow()); }
  void cleanup() { window_.reset(); }

  void dataMenuFollowsTheLanguage_data() {
    QTest::addColumn<QStringList>("languageItems");  // triggered in this order
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("chart");
    QTest::addColumn<QString>("chartTitle");
    QTest::addColumn<QString>("calibrate2");
    // The index is the meaning: 0 menu title, 1 record, 2 stop, 3 chart item, 4 chart window
    // title. The French array must keep the same order, since the rows below pair both with the
    // columns by position.
    const QString english[] = {"Data", QString::fromUtf8("Record to file\xE2\x80\xA6"),
                               "Stop recording", "Chart",
                               QString::fromUtf8("Volmira \xE2\x80\x94 Chart")};
    // The literal is split after \xA9 because a hex escape takes every hex digit that follows:
    // joined, the "e" of "es" would become part of the escape. \xAAter further down needs no
    // split, as "t" is no hex digit.
    const QString french[] = {QString::fromUtf8("Donn\xC3\xA9"
                                                "es"),
                              QString::fromUtf8("Enregistrer dans un fichier\xE2\x80\xA6"),
                              QString::fromUtf8("Arr\xC3\xAAter l'enregistrement"), "Graphique",
                              QString::fromUtf8("Volmira \xE2\x80\x94 Graphique")};
    const QString calibrateEnglish = QString::fromUtf8("Calibrate input 2\xE2\x80\xA6");
    const QString calibrateFrench = QString::fromUtf8(
        "\xC3\x89talonner l'entr\xC3\xA9"
        "e 2\xE2\x80\xA6");
    QTest::newRow("at start") << QStringList() << english[0] << english[1] << english[2]
                              << english[3] << english[4] << calibrateEnglish;
    QTest::newRow("French") << QStringList{"Francais2"} << french[0] << french[1] << french[2]
                            << french[3] << french[4] << calibrateFrench;
    // Going back to English catches a text that is set on the way to French but not on the way
    // back.
    QTest::newRow("French, then English")
        << QStringList{"Francais2", "anglais"} << english[0] << english[1] << english[2]
        << english[3] << english[4] << calibrateEnglish;
  }
  void dataMenuFollowsTheLanguage() {
    QFETCH(QStringList, languageItems);
    QFETCH(QString, title);
    QFETCH(QString, record);
    QFETCH(QString, stop);
    QFETCH(QString, chart);
    QFETCH(QString, chartTitle);
    QFETCH(QString, calibrate2);
    for (const QString& item : languageItems) window_->Control<QAction>(item)->trigger();
    auto* dataMenu = window_->Control<QMenu>("dataMenu");
    // Compares the whole list, so a third menu in the bar or a swapped order fails too.
    QCOMPARE(Form().menuBar()->actions(),
             (QList<QAction*>{window_->Control<QMenu>("anglais1")->menuAction(),
                              dataMenu->menuAction()}));
    QCOMPARE(dataMenu->title(), title);
    // With a board and the exchange running, the menu says nothing of it
    // (tests/app/state_items_test.cpp): only the items to choose show.
    QList<QAction*> shown;
    // Hidden items and separators are left out, and the rest is compared in order. An item added
    // to the menu and visible in this state has to be added to the expected list.
    for (QAction* item : dataMenu->actions()) {
      if (item->isVisible() && !item->isSeparator()) shown << item;
    }
    QCOMPARE(shown, (QList<QAction*>{Action("recordAction"), Action("stopRecordingAction"),
                                     Action("openSetupAction"), Action("calibrateInput1Action"),
                                     Action("calibrateInput2Action"), Action("chartAction")}));
    QCOMPARE(Action("recordAction")->text(), record);
    QCOMPARE(Action("calibrateInput2Action")->text(), calibrate2);
    QCOMPARE(Action("stopRecordingAction")->text(), stop);
    QCOMPARE(Action("chartAction")->text(), chart);
    // The chart window is found as a child of the form without having been opened, so its title
    // must follow the language while it is still hidden.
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
    // Taken after the language items and before the start, this is the text that must return once
    // the recording stops. It can be compared then because the test switches back to the same
    // language first.
    const QString plainStop = stopAction->text();
    auto* chartSource = Form().findChild<QLabel*>("sourceLabel");
    QVERIFY(chartSource != nullptr);
    // The chart's label may be cut to its width; its tip holds the whole text.
    const QString chartLive = chartSource->toolTip();

    window_->StartRecording(Path(file));
    QCOMPARE(stopAction->text(), stop);
    // The tips hold the path as it is, with a single "&": for "R&D 3.csv" the item's text reads
    // "R&&D 3.csv", but its tip ends in "R&D 3.csv".
    QCOMPARE(stopAction->toolTip(), QDir::toNativeSeparators(Path(file)));
    QCOMPARE(stopAction->statusTip(), QDir::toNativeSeparators(Path(file)));
    QVERIFY(window_->Control<QMenu>("dataMenu")->toolTipsVisible());
    QVERIFY2(chartSource->toolTip().contains(file), qPrintable(chartSource->toolTip()));

    // The language can change while recording.
    window_->Control<QAction>(languageItems.isEmpty() ? "Francais2" : "anglais")->trigger();
    // The new language's text must be built with the file name again; setting the plain translated
    // text would lose it.
    QCOMPARE(stopAction->text(), stopOtherLanguage);
    QCOMPARE(stopAction->toolTip(), QDir::toNativeSeparators(Path(file)));
    // Back to the row's own language, which the comparisons with plainStop and chartLive below
    // rely on.
    window_->Control<QAction>(languageItems.isEmpty() ? "anglais" : "Francais2")->trigger();
    QCOMPARE(stopAction->text(), stop);

    window_->StopRecording();
    QCOMPARE(stopAction->text(), plainStop);
    // A QAction with no tip of its own gives its text as the tip, so the path is gone when the two
    // are equal. A status tip has no such fallback and must be empty.
    QCOMPARE(stopAction->toolTip(), plainStop);
    QVERIFY(stopAction->statusTip().isEmpty());
    QCOMPARE(chartSource->toolTip(), chartLive);
  }

  // A long name keeps its start and its end, so that dated names stay apart,
  // and the menu stays about as wide as the window.
  void longFileNameIsCutInTheMiddle() {
    // 74 characters long. The item's whole text, with the 15 of "Stop recording " included, must
    // come out shorter than that, so at most 58 characters are left for the name and its ellipsis.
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
    // The bound is relative to the form because the menu's width in pixels depends on the font and
    // style.
    QVERIFY2(menu->sizeHint().width() < 2 * Form().width(),
             qPrintable(QString::number(menu->sizeHint().width())));
  }

  // The chart has every run from the start, whether it was open or not, and
  // opening it again only brings it forward.
  void chartOpensOnceWithEveryRunSinceTheStart() {
    auto* chart = Form().findChild<QWidget*>("chartWindow");
    QVERIFY(chart != nullptr);
    QVERIFY(!chart->isVisible());
    // Both runs happen while the chart is hidden, so a value in its readout later shows that it
    // was fed before it opened.
    window_->RunOneTick();
    window_->RunOneTick();
    Action("chartAction")->trigger();
    QVERIFY(chart->isVisible());
    // Although a child of the form, the chart must be a top-level window and not a widget drawn
    // inside the form.
    QVERIFY(chart->isWindow());
    const auto* readout = chart->findChild<QLabel*>("readout1");
    QVERIFY(readout != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(chart));
    // The board's raw 128 reads as 2.50980392156863 volts, which is 2.510 to three decimals. The
    // check is retried because the readout may be filled in only after the window is exposed.
    QTRY_VERIFY2(readout->text().contains(QStringLiteral("2.510")), qPrintable(readout->text()));
    Action("chartAction")->trigger();
    // A second chart made by the second trigger would be counted here under the same object name.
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

    // Checked before the element is taken: a failed QCOMPARE returns from the test, so [0] is not
    // reached on an empty list.
    QCOMPARE(window_->saveDialogs.size(), std::size_t{1});
    const test::SaveDialogRequest& asked = window_->saveDialogs[0];
    QCOMPARE(asked.caption, caption);
    QCOMPARE(asked.filter, filter);
    const QFileInfo suggested(asked.suggestedPath);
    // Matches the shape and not the value, as the clock moves between the suggestion and the
    // check: volmira-20261216-161814.csv fits, while a name without the time part does not.
    QVERIFY2(QRegularExpression(QStringLiteral(R"(^volmira-\d{8}-\d{6}\.csv$)"))
                 .match(suggested.fileName())
                 .hasMatch(),
             qPrintable(asked.suggestedPath));
    // Either folder is accepted, since not every machine that runs the test has a documents
    // folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QVERIFY2(suggested.absolutePath() == documents || suggested.absolutePath() == QDir::homePath(),
             qPrintable(asked.suggestedPath));

    // Cancelled, nothing starts.
    QVERIFY(!Form().IsRecording());
    QVERIFY(Action("recordAction")->isEnabled());
    QVERIFY(!Action("stopRecordingAction")->isEnabled());
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::RecordingMenuTest)
#include "recording_menu_test.moc"
