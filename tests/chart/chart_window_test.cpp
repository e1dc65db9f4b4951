// The chart window: its texts in both languages, live runs and their
// readouts, the name of what it shows and what a screen reader is told.

#include "chart/chart_window.h"

#include <QAccessible>
#include <QChar>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <optional>
#include <vector>

#include "tests/chart/chart_window_fixture.h"
#include "tests/support/recording_rows.h"

namespace volmira {

using test::ActionOf;
using test::EmptyStretches;
using test::kHead;
using test::kPatienceMs;
using test::Rows;
using test::Run;
using test::ShowChartWindow;
using test::TextOf;
using test::WriteFile;

// Drives the whole window through its public calls and its named child widgets and actions, and
// reads back what a user would see or hear. Every test starts with a new window without runs,
// shown at the fixture's fixed size, on which the pixel counts and the cut of long names depend.
// The object names used in the lookups are part of what the tests rely on: a lookup that finds
// nothing gives a null pointer, which the tests mostly use unchecked.
class ChartWindowTest : public QObject {
  Q_OBJECT

 private slots:
  // When this check fails, Qt Test skips the test function, so no test runs on a window that was
  // never exposed.
  void init() { QVERIFY(ShowChartWindow(window_)); }
  void cleanup() { window_.reset(); }

  void textsInBothLanguages_data() {
    QTest::addColumn<bool>("french");
    // Compared by position with the list `shown` in the test, so both must keep the same order.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("English") << false
                             << QStringList{"Volmira \u2014 Chart",
                                            "Live",
                                            "Open recording\u2026",
                                            "Save picture\u2026",
                                            "All",
                                            "Span: ",
                                            "Live",
                                            "Input 1: no voltage in view"};
    QTest::newRow("French") << true
                            << QStringList{"Volmira \u2014 Graphique",
                                           "Direct",
                                           "Ouvrir un enregistrement\u2026",
                                           "Enregistrer l\u2019image\u2026",
                                           "Tout",
                                           "Dur\u00e9e : ",
                                           "En direct",
                                           "Voie 1 : aucune tension affich\u00e9e"};
  }
  void textsInBothLanguages() {
    QFETCH(bool, french);
    QFETCH(QStringList, texts);
    // Switched there and back, so that both directions are seen.
    window_->SetFrench(!french);
    window_->SetFrench(french);
    // A run without a board carries no inputs, so the readout still has no voltage to show.
    window_->AddRun(Run(0, RunStatus::kNoBoard));
    const QStringList shown{window_->windowTitle(),
                            ActionOf(*window_, "liveAction")->text(),
                            ActionOf(*window_, "openRecordingAction")->text(),
                            ActionOf(*window_, "savePictureAction")->text(),
                            window_->findChild<QComboBox*>("spanBox")->itemText(4),
                            TextOf(*window_, "spanLabel"),
                            TextOf(*window_, "sourceLabel"),
                            TextOf(*window_, "readout1")};
    QCOMPARE(shown, texts);
  }

  // The stuck and gone runs carry no inputs and must not count. Input 1 has 1, 1, 1 and 4 V, a
  // mean of 7 / 4 = 1.75 V; input 2 has 4, 4, 4 and 1 V, so 13 / 4 = 3.25 V.
  void liveRunsMakeTheReadouts() {
    for (int s = 0; s < 3; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    window_->AddRun(Run(3, RunStatus::kStuck));
    window_->AddRun(Run(4, RunStatus::kGone));
    window_->AddRun(Run(5, RunStatus::kOk, 204, 51));
    QCOMPARE(TextOf(*window_, "readout1"),
             QStringLiteral("Input 1: latest 4.000 V   min 1.000 V   mean 1.750 V   max 4.000 V"));
    QCOMPARE(TextOf(*window_, "readout2"),
             QStringLiteral("Input 2: latest 1.000 V   min 1.000 V   mean 3.250 V   max 4.000 V"));
  }

  void liveRunsWithoutVoltagesLeaveAGap() {
    window_->findChild<QComboBox*>("spanBox")->setCurrentIndex(1);  // 10 min
    // 600 runs a second apart fill the ten minutes, and runs 200 to 259 have no voltages, with
    // lines on both sides of them.
    for (int s = 0; s < 600; ++s) {
      window_->AddRun(s >= 200 && s < 260 ? Run(s, RunStatus::kNoBoard)
                                          : Run(s, RunStatus::kOk, 51, 204));
    }
    const std::vector<int> stretches = EmptyStretches(*window_->View());
    // Checked first, because stretches[0] below needs an entry.
    QCOMPARE(stretches.size(), std::size_t{1});
    // A minute out of ten, over the plot's width.
    const int expected = window_->View()->PlotRect().width() / 10;
    // The ends of the gap need not fall on column borders, so one column more or less is accepted.
    QVERIFY2(std::abs(stretches[0] - expected) <= 1, qPrintable(QString::number(stretches[0])));
  }

  void aLiveRecordingIsNamed_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("source");
    QTest::newRow("English") << false << "Live \u2014 recording runs.csv";
    QTest::newRow("French") << true << "En direct \u2014 enregistrement de runs.csv";
  }
  void aLiveRecordingIsNamed() {
    QFETCH(bool, french);
    QFETCH(QString, source);
    window_->SetFrench(french);
    window_->SetLiveRecording("runs.csv");
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    // A recording opened meanwhile is named instead, until back to live.
    QTemporaryDir dir;
    // Three valid rows are enough for a recording that loads.
    QVERIFY(window_->LoadRecording(WriteFile(dir.filePath("old.csv"), kHead + Rows(3))));
    QVERIFY(TextOf(*window_, "sourceLabel").contains("old.csv"));
    // The live recording's name must have been kept while the other file was shown: it comes back
    // without being set again.
    window_->ShowLive();
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    // An empty name ends the live recording, and the label goes back to the plain word.
    window_->SetLiveRecording(QString());
    QCOMPARE(TextOf(*window_, "sourceLabel"), french ? "En direct" : "Live");
  }

  // A long name is cut in the middle, whole in the tool tip, and does not
  // hold the window wide.
  void aLongNameIsCutInTheMiddle() {
    window_->SetLiveRecording("runs.csv");
    // Measured with a short name already in the label, so that only the length of the name differs
    // in the comparison below.
    const int narrowest = window_->minimumSizeHint().width();
    // 208 characters with a distinct end, so that a cut in the middle can be told from one at
    // either side.
    const QString name = QString(200, QLatin1Char('x')) + QStringLiteral("-end.csv");
    window_->SetLiveRecording(name);
    QCOMPARE(window_->minimumSizeHint().width(), narrowest);
    const auto* label = window_->findChild<QLabel*>("sourceLabel");
    QCOMPARE(label->toolTip(), "Live \u2014 recording " + name);
    QVERIFY(label->text().startsWith("Live \u2014 recording xxx"));
    QVERIFY(label->text().endsWith("-end.csv"));
    QVERIFY(label->text().contains(QChar(0x2026)));
    // The shortened text must really fit the label at its present width, not just contain an
    // ellipsis.
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
  }

  // What a screen reader is told about the chart: the span and the readouts,
  // in the window's language; new runs alone do not tell it at every run.
  void theChartHasASpokenSummary() {
    for (int s = 0; s < 60; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    // Set after the runs, since a change of span brings the description up to date at once, and
    // the text below must cover all 60 runs.
    window_->findChild<QComboBox*>("spanBox")->setCurrentIndex(0);  // 1 min
    // The interface stays valid as long as the view does, so it is fetched once and asked again
    // after each change.
    QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(window_->View());
    QVERIFY(chart != nullptr);
    QCOMPARE(chart->text(QAccessible::Name), "Chart of both inputs");
    QCOMPARE(chart->text(QAccessible::Description),
             "Span 1 min. Input 1: latest 1.000 V, min 1.000 V, mean 1.000 V, max 1.000 V. "
             "Input 2: latest 4.000 V, min 4.000 V, mean 4.000 V, max 4.000 V.");
    window_->SetFrench(true);
    QCOMPARE(chart->text(QAccessible::Name), "Graphique des deux voies");
    QCOMPARE(chart->text(QAccessible::Description),
             "Dur\u00e9e 1 min. Voie 1 : derni\u00e8re 1.000 V, min 1.000 V, moyenne 1.000 V, "
             "max 1.000 V. Voie 2 : derni\u00e8re 4.000 V, min 4.000 V, moyenne 4.000 V, max "
             "4.000 V.");
    // Back to English also renews the description, so `before` below starts from a current text.
    window_->SetFrench(false);

    // Runs alone leave it as it was for a while, so that nothing is said at
    // every run; then it is brought up to date once.
    const QString before = chart->text(QAccessible::Description);
    for (int s = 60; s < 120; ++s) {
      window_->AddRun(Run(s, RunStatus::kOk, 204, 51));
      // Compared after each run, so a single early update fails the test.
      QCOMPARE(chart->text(QAccessible::Description), before);
    }
    // Waits while events are processed, until the text matches or the patience runs out. The
    // minute up to second 119 includes second 59, so 61 runs count: one at 1 V and sixty at 4 V
    // give 241 / 61 = 3.951 V, and input 2 gives 64 / 61 = 1.049 V.
    QTRY_COMPARE_WITH_TIMEOUT(
        chart->text(QAccessible::Description),
        "Span 1 min. Input 1: latest 4.000 V, min 1.000 V, mean 3.951 V, max 4.000 V. "
        "Input 2: latest 1.000 V, min 1.000 V, mean 1.049 V, max 4.000 V.",
        kPatienceMs);
    // A change of span is said at once.
    window_->findChild<QComboBox*>("spanBox")->setCurrentIndex(1);  // 10 min
    // Checked without waiting, unlike the update by runs above.
    QVERIFY(
        chart->text(QAccessible::Description).startsWith("Span 10 min. Input 1: latest 4.000 V"));
  }

  void cancelledDialogsDoNothing() {
    window_->SetOpenDialog([](QWidget*, const QString&, const QString&) { return QString(); });
    window_->SetSaveDialog([](QWidget*, const QString&, const QString&) { return QString(); });
    ActionOf(*window_, "openRecordingAction")->trigger();
    ActionOf(*window_, "savePictureAction")->trigger();
    QVERIFY(!window_->ShowingRecording());
    // A cancelled dialog is not a failure, so no message box may appear either.
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);
  }

 private:
  // Empty between tests: ShowChartWindow builds the window in place and cleanup destroys it, so no
  // runs, language or span carry over.
  std::optional<ChartWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartWindowTest)
#include "chart_window_test.moc"
