// The chart window with setups: live runs in the panel's setup, a recording
// in the setup of its head and its own value columns, a head whose setup does
// not load, and Apply setup… re-scaling a recording from its raw codes.

#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <optional>
#include <string>

#include "chart/chart_window.h"
#include "tests/chart/chart_units_setup.h"
#include "tests/chart/chart_window_fixture.h"
#include "tests/support/recording_rows.h"

namespace volmira {

using test::ActionOf;
using test::kOneUnit;
using test::kPatienceMs;
using test::kTwoUnits;
using test::Run;
using test::SetupOf;
using test::ShowChartWindow;
using test::TextOf;
using test::WriteFile;

namespace {

// Feeds the chart window live runs and small recordings built from the pieces below, and reads the
// outcome from its labels, axes and message box. A recording is a head, a line of column names
// with or without value columns, and three rows; the head may carry a setup as comment lines. The
// tests follow which scale wins: the panel's setup for live runs, the file's own values when its
// head loads, volts when it does not, and an applied setup over all of these. Every test gets its
// own window, so no setup carries over.
constexpr std::string_view kHeader9 =
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n";
// The nine columns above with the two scaled values after the note, so rows for this header must
// be made with values set to true.
constexpr std::string_view kHeader11 =
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note,in1_value,"
    "in2_value\n";

// The head of a recording made with kTwoUnits, as the recorder writes it.
std::string TwoUnitsHead() {
  // Each line of the setup text goes behind "# ", between the line naming the setup and the one
  // that ends the head.
  std::string head = "# volmira 0.2.0\n# setup: /etc/volmira/tank.toml sha256 00\n";
  std::string_view text = test::kTwoUnits;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    head += "# " + std::string(text.substr(0, lf)) + "\n";
    // A last line without a line feed must be cut by its size: npos + 1 wraps to 0, which would
    // remove nothing and loop for ever.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
  }
  return head + "# columns follow\n";
}

// Two rows of codes 51 and 204 (1 V and 4 V), and one of 102 and 204.
std::string Rows(bool values, const char* in2Value = "8.75") {
  // Follows in2_volts: an empty note, then the two values, so a row ends in 4,,20,8.75. Without
  // values only the comma before the empty note is left.
  const std::string end1 = values ? std::string(",,20,") + in2Value + "\n" : ",\n";
  const std::string end2 = values ? std::string(",,40,") + in2Value + "\n" : ",\n";
  // Volts are code / 255 * 5, so 51 is 1 V, 102 is 2 V and 204 is 4 V.
  return "2026-12-16T04:20:00.000Z,0.000,ok,0E,51,1,204,4" + end1 +
         "2026-12-16T04:20:01.000Z,1.000,ok,0E,51,1,204,4" + end1 +
         "2026-12-16T04:20:02.000Z,2.000,ok,0E,102,2,204,4" + end2;
}

// No box gives an empty string, so comparing with QString() checks that no message came up.
QString BoxText(const ChartWindow& window) {
  const auto* box = window.findChild<QMessageBox*>("chartMessage");
  return box == nullptr ? QString() : box->text();
}

}  // namespace

// The window is built and shown before each test and destroyed after it, with any message box it
// owns.
class ChartSetupTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(ShowChartWindow(window_)); }
  void cleanup() { window_.reset(); }

  void liveRunsInThePanelsSetup() {
    auto* apply = window_->findChild<QToolButton*>("applySetupButton");
    QVERIFY(apply != nullptr);
    window_->SetSetup(SetupOf(kTwoUnits));
    for (int s = 0; s < 10; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    // All ten runs are alike, so latest, min, mean and max agree: code 51 reads 20 % and code 204
    // reads 8.75 bar in this setup.
    QCOMPARE(TextOf(*window_, "readout1"),
             QString("Tank level: latest 20.0 %   min 20.0 %   mean 20.0 %   max 20.0 %"));
    QCOMPARE(TextOf(*window_, "readout2"),
             QString("Pressure: latest 8.75 bar   min 8.75 bar   mean 8.75 bar   max 8.75 bar"));
    // Live, it would re-scale nothing: the panel's setup is the live view's.
    QVERIFY(!apply->isEnabled());
    QVERIFY(!window_->ApplySetup(QStringLiteral("/nonexistent.toml")));
    // Taking the setup away re-reads the runs already stored: no run is added, yet the readout
    // turns to volts.
    window_->SetSetup(nullptr);
    QCOMPARE(TextOf(*window_, "readout1"),
             QString("Input 1: latest 1.000 V   min 1.000 V   mean 1.000 V   max 1.000 V"));
  }

  void aRecordingShowsItsOwnValues_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("in1");
    QTest::addColumn<QString>("in2");
    // The file says 8.7 bar where the setup would give 8.75: the file's
    // values are what was recorded.
    QTest::newRow("English") << false
                             << "Tank level: latest 40.0 %   min 20.0 %   mean 26.7 %   max 40.0 %"
                             << "Pressure: latest 8.70 bar   min 8.70 bar   mean 8.70 bar   max "
                                "8.70 bar";
    // Only the window's own words are translated; the input names and units come from the setup in
    // the head.
    QTest::newRow("French") << true
                            << "Tank level : derni\u00e8re 40.0 %   min 20.0 %   moyenne 26.7 %   "
                               "max 40.0 %"
                            << "Pressure : derni\u00e8re 8.70 bar   min 8.70 bar   moyenne 8.70 "
                               "bar   max 8.70 bar";
  }
  void aRecordingShowsItsOwnValues() {
    QFETCH(bool, french);
    QFETCH(QString, in1);
    QFETCH(QString, in2);
    window_->SetFrench(french);
    QTemporaryDir dir;
    const QString path = WriteFile(dir.filePath("tank.csv"),
                                   TwoUnitsHead() + std::string(kHeader11) + Rows(true, "8.7"));
    QVERIFY(window_->LoadRecording(path));
    QCOMPARE(TextOf(*window_, "readout1"), in1);
    QCOMPARE(TextOf(*window_, "readout2"), in2);
    // Percent and bar cannot share a scale, so the second unit needs the right axis.
    QVERIFY(window_->View()->Axes().right.has_value());
    QCOMPARE(BoxText(*window_), QString());
  }

  void aHeadWhoseSetupDoesNotLoadIsShownInVolts() {
    QTemporaryDir dir;
    const QString path = WriteFile(dir.filePath("bad.csv"),
                                   "# setup: boiler.toml sha256 00\n# [in1]\n# ofset = 2\n"
                                   "# columns follow\n" +
                                       std::string(kHeader11) + Rows(true));
    // The load still succeeds: the message tells of the fallback and is no refusal.
    QVERIFY(window_->LoadRecording(path));
    QCOMPARE(BoxText(*window_),
             QString("The setup in the head of bad.csv does not load; its inputs are shown in "
                     "volts.\n\nboiler.toml:2: unknown key \"ofset\" in [in1]"));
    // The value columns hold 20, 20 and 40, but without a setup they are passed over for the
    // volts: (1 + 1 + 2) / 3 = 1.333.
    QCOMPARE(TextOf(*window_, "readout1"),
             QString("Input 1: latest 2.000 V   min 1.000 V   mean 1.333 V   max 2.000 V"));
    QVERIFY(!window_->View()->Axes().right.has_value());
  }

  void applySetupRescalesARecording_data() {
    QTest::addColumn<bool>("values");
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("in2");
    QTest::newRow("9 columns") << false << false
                               << "Recording run.csv (read-only) \u2014 scaled with rooms.toml"
                               << "run.csv \u2014 scaled with rooms.toml"
                               << "Outside: latest 30.000 \u00b0C   min 30.000 \u00b0C   mean "
                                  "30.000 \u00b0C   max 30.000 \u00b0C";
    // Its own values give way to the setup's.
    QTest::newRow("11 columns, French")
        << true << true
        << "Enregistrement run.csv (lecture seule) \u2014 mis \u00e0 l\u2019\u00e9chelle avec "
           "rooms.toml"
        << "run.csv \u2014 mis \u00e0 l\u2019\u00e9chelle avec rooms.toml"
        << "Outside : derni\u00e8re 30.000 \u00b0C   min 30.000 \u00b0C   moyenne 30.000 \u00b0C   "
           "max 30.000 \u00b0C";
  }
  void applySetupRescalesARecording() {
    QFETCH(bool, values);
    QFETCH(bool, french);
    QFETCH(QString, source);
    QFETCH(QString, header);
    QFETCH(QString, in2);
    window_->SetFrench(french);
    QTemporaryDir dir;
    // One row has a setup and values of its own, the other neither; both must end up with the same
    // scaling, as it starts from the raw codes.
    const QString path = WriteFile(
        dir.filePath("run.csv"),
        (values ? TwoUnitsHead() + std::string(kHeader11) : "# volmira\n" + std::string(kHeader9)) +
            Rows(values));
    QString setup = WriteFile(dir.filePath("rooms.toml"), kOneUnit);
    QVERIFY(window_->LoadRecording(path));
    // The button asks this dialog for the file, so it must be set before the click.
    window_->SetSetupDialog([&](QWidget*, const QString&, const QString&) { return setup; });
    auto* apply = window_->findChild<QToolButton*>("applySetupButton");
    QVERIFY(apply->isEnabled());
    QTest::mouseClick(apply, Qt::LeftButton);

    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    // Builds the header from the label by dropping its first word and the bracket: "Recording
    // run.csv (read-only) — scaled with rooms.toml" gives "run.csv" and " — scaled with
    // rooms.toml".
    QCOMPARE(window_->PictureHeader().constFirst(),
             source.section(QStringLiteral(" ("), 0, 0).section(QLatin1Char(' '), 1) +
                 source.section(QStringLiteral(")"), 1));
    QCOMPARE(TextOf(*window_, "readout2"), in2);
    // Both inputs are in one unit now, so the right axis of a two-unit head must go.
    QVERIFY(!window_->View()->Axes().right.has_value());
    // Back to live and to another recording: the setup was for that one.
    window_->ShowLive();
    QVERIFY(!apply->isEnabled());
    // The very same file is loaded again, so an applied setup is not remembered by path either.
    QVERIFY(window_->LoadRecording(path));
    QVERIFY(!TextOf(*window_, "sourceLabel").contains(QStringLiteral("rooms.toml")));
  }

  void aSetupThatDoesNotLoadChangesNothing() {
    QTemporaryDir dir;
    const QString path =
        WriteFile(dir.filePath("run.csv"), "# volmira\n" + std::string(kHeader9) + Rows(false));
    const QString setup = WriteFile(dir.filePath("bad.toml"), "[in1]\nofset = 2\n");
    QVERIFY(window_->LoadRecording(path));
    // Taken before the attempt, to compare with what is shown after it.
    const QString readout = TextOf(*window_, "readout1");
    const QString source = TextOf(*window_, "sourceLabel");
    QVERIFY(!window_->ApplySetup(setup));
    // The first line gives the bare file name, the reason the full path with the line in the setup
    // file.
    QCOMPARE(BoxText(*window_), QString("The setup bad.toml cannot be applied.\n\n" + setup +
                                        ":2: unknown key \"ofset\" in [in1]\n\nNothing has been "
                                        "changed."));
    QCOMPARE(TextOf(*window_, "readout1"), readout);
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
  }

  void applySetupInBothLanguages() {
    // The same action is read twice, so the language change must reach the existing object and not
    // only new ones.
    QAction* apply = ActionOf(*window_, "applySetupAction");
    QCOMPARE(apply->text(), QString("Apply setup\u2026"));
    window_->SetFrench(true);
    QCOMPARE(apply->text(), QString("Appliquer une configuration\u2026"));
  }

 private:
  std::optional<ChartWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartSetupTest)
#include "chart_setup_test.moc"
