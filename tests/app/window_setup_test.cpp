// The setup in the window: Data › Open setup… and the one entry it shares
// with the command line, refused while recording so that a file's head and
// columns never change part way; the recordings started after carry it.

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QTest>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "exchange/sim/simulated_backend.h"
#include "recording/csv_reader.h"
#include "setup/setup.h"
#include "tests/support/recording_csv.h"
#include "tests/support/recording_window.h"
#include "tests/support/setup_file.h"
#include "tests/support/window_fixture.h"

namespace volmira {

namespace {

// The literals spell non-ASCII letters as UTF-8 byte escapes, so they must be decoded as UTF-8:
// "\xE2\x80\xA6" is three bytes but one character, the ellipsis of the menu item.
QString Fr(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// Differs from the boiler setup in its name, which is how the tests tell by SetupName() which of
// the two is in use. Each point pairs volts with a value: 0.5 V is 0 bar and 4.5 V is 10 bar.
constexpr std::string_view kPressure =
    "name = \"pressure\"\n"
    "[in2]\n"
    "name = \"Water pressure\"\n"
    "unit = \"bar\"\n"
    "decimals = 2\n"
    "points = [[0.5, 0], [4.5, 10]]\n";

// What the open dialog was asked.
struct OpenRequest {
  QString caption;
  QString folder;
  QString filter;
};

}  // namespace

// One object serves every test row, so whatever a row leaves in the members is still there for the
// next unless init() resets it. QObject has to stay the first base, as moc requires; the window
// helpers come from the second.
class WindowSetupTest : public QObject, private test::RecordingWindowTest {
  Q_OBJECT

 private:
  // The open dialog answers `openPath_` (empty: cancelled).
  void AnswerOpenDialog() {
    // The path is looked up when the dialog is asked for, not when the chooser is installed, so a
    // test can choose its answer long after init().
    Form().SetOpenFileChooser(
        [this](QWidget*, const QString& caption, const QString& folder, const QString& filter) {
          // Recorded before answering, so a cancelled dialog counts as well, and an empty list
          // proves that no dialog was asked for.
          openRequests_.push_back({caption, folder, filter});
          return openPath_;
        });
  }
  // Stops the whole program on failure, since QVERIFY cannot be used here: it expands to a plain
  // return, which a function with a result does not allow.
  QString Write(const char* name, std::string_view text) {
    QString path = Path(QString::fromLatin1(name));
    if (!test::WriteSetupFile(path, text)) qFatal("cannot write %s", name);
    return path;
  }
  // Puts a setup in use without the dialog, so openRequests_ stays as it was. A file that does not
  // load ends the program; false therefore only means that the window refused a good setup.
  bool Use(const QString& path) {
    setup::ReadSetup read = test::ReadSetupAt(path);
    if (!read.setup) qFatal("%s does not load", qPrintable(path));
    return Form().UseSetup(read.setup, read.sha256);
  }
  // Data › Open setup…, answering `path`; the boxes it opened.
  std::vector<test::SeenBox> OpenSetup(const QString& path) {
    // Must be set before the trigger, because the chooser reads it while the action runs.
    openPath_ = path;
    // The closer has to be in place before the trigger, to catch the boxes that open while the
    // action runs.
    const test::BoxCloser closer(Timer1());
    Action("openSetupAction")->trigger();
    return closer.boxes;
  }
  QString SetupName() const {
    const setup::Setup* current = window_->Form().CurrentSetup();
    return current != nullptr ? QString::fromStdString(current->name) : QStringLiteral("none");
  }

  QString openPath_;
  std::vector<OpenRequest> openRequests_;

 private slots:
  // The chooser belongs to the window, so it is installed again after each MakeWindow(). The
  // requests are cleared because the tests count them from zero.
  void init() {
    QVERIFY(MakeWindow());
    openRequests_.clear();
    AnswerOpenDialog();
  }
  void cleanup() { window_.reset(); }

  void itemAndDialogSpeakTheWindowsLanguage_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("filter");
    QTest::newRow("English") << false << Fr("Open setup\xE2\x80\xA6") << "Open setup"
                             << "Setup files (*.toml)";
    QTest::newRow("French") << true << Fr("Ouvrir une configuration\xE2\x80\xA6")
                            << "Ouvrir une configuration"
                            << "Fichiers de configuration (*.toml)";
  }
  void itemAndDialogSpeakTheWindowsLanguage() {
    QFETCH(bool, french);
    QFETCH(QString, item);
    QFETCH(QString, caption);
    QFETCH(QString, filter);
    if (french) Form().Francais2Click();
    QCOMPARE(Action("openSetupAction")->text(), item);
    // An empty path cancels: the request is still recorded for the checks below, and no box may
    // follow.
    QVERIFY(OpenSetup(QString()).empty());
    QCOMPARE(openRequests_.size(), std::size_t{1});
    QCOMPARE(openRequests_[0].caption, caption);
    QCOMPARE(openRequests_[0].filter, filter);
  }

  // What the chosen file does to the setup in use (the boiler's).
  void openSetupTakesAFileThatLoadsOnly_data() {
    QTest::addColumn<QString>("file");  // in the test's folder; empty: cancelled
    QTest::addColumn<QString>("box");   // FILE: its path
    QTest::addColumn<QString>("setup");
    QTest::newRow("loads") << "pressure.toml"
                           << ""
                           << "pressure";
    QTest::newRow("loads, with warnings") << "warns.toml"
                                          << "The setup FILE is in use, with warnings:\n"
                                             "in1: the expression gives no number for codes 0, 255"
                                          << "warns";
    QTest::newRow("cancelled") << ""
                               << ""
                               << "boiler";
    QTest::newRow("bad") << "bad.toml"
                         << "The setup FILE cannot be used:\n"
                            "FILE:3: in1.decimals must be an integer from 0 to 9."
                         << "boiler";
    QTest::newRow("missing") << "none.toml"
                             << "The setup FILE cannot be used:\n"
                                "FILE: cannot be read: No such file or directory."
                             << "boiler";
  }
  void openSetupTakesAFileThatLoadsOnly() {
    QFETCH(QString, file);
    QFETCH(QString, box);
    QFETCH(QString, setup);
    Write("pressure.toml", kPressure);
    Write("bad.toml", "name = \"bad\"\n[in1]\ndecimals = 12\n");
    // Only codes 0 and 255 meet the condition and reach 0/0; codes 1 to 254 give x. That is why
    // the expected warning names exactly those two codes.
    Write("warns.toml",
          "name = \"warns\"\n[in1]\nexpression = \"raw < 1 || raw > 254 ? 0/0 : x\"\n");
    // Put in use after the other files are written, and through Use(), so the only dialog request
    // is the one under test. The rows that fail or cancel must still find "boiler" afterwards.
    QVERIFY(Use(Write("boiler.toml", test::kBoilerSetup)));
    // The cancelled row keeps its path empty, as that is what the chooser returns for a cancel;
    // joined to the folder it would name something.
    const QString path = file.isEmpty() ? QString() : Path(file);
    const std::vector<test::SeenBox> boxes = OpenSetup(path);
    // The count is checked first: a mismatch leaves the test here, before boxes[0] is read from an
    // empty vector.
    QCOMPARE(boxes.size(), box.isEmpty() ? std::size_t{0} : std::size_t{1});
    if (!box.isEmpty()) QCOMPARE(boxes[0].text, QString(box).replace("FILE", path));
    QCOMPARE(SetupName(), setup);
    // The dialog opens where the setup in use is.
    QCOMPARE(openRequests_.at(0).folder, QFileInfo(Path("boiler.toml")).absolutePath());
  }

  // Refused while recording, both ways in, in the window's language; once
  // the recording stops the setup can change.
  void refusedWhileRecording_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("box");
    QTest::newRow("English") << false
                             << "Stop recording first: a recording keeps the setup it started "
                                "with.";
    QTest::newRow("French") << true
                            << Fr("Arr\xC3\xAAtez d'abord l'enregistrement : il garde la "
                                  "configuration avec laquelle il a commenc\xC3\xA9.");
  }
  void refusedWhileRecording() {
    QFETCH(bool, french);
    QFETCH(QString, box);
    if (french) Form().Francais2Click();
    // Has to come before the recording starts, since from then on this call would be refused too.
    QVERIFY(Use(Write("boiler.toml", test::kBoilerSetup)));
    window_->StartRecording(Path("run.csv"));
    QVERIFY(Form().IsRecording());
    const QString pressure = Write("pressure.toml", kPressure);

    std::vector<test::SeenBox> boxes = OpenSetup(pressure);
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, box);
    // Said before the dialog: no file is picked for nothing.
    QCOMPARE(openRequests_.size(), std::size_t{0});
    {
      // Use() is not called here because the refusal opens a box, which needs a closer around the
      // call. The block ends this closer before OpenSetup() makes its own, so the boxes are copied
      // out first.
      const test::BoxCloser closer(Timer1());
      setup::ReadSetup read = test::ReadSetupAt(pressure);
      QVERIFY(!Form().UseSetup(read.setup, read.sha256));
      boxes = closer.boxes;
    }
    QCOMPARE(boxes.size(), std::size_t{1});
    QCOMPARE(boxes[0].text, box);
    QCOMPARE(SetupName(), QStringLiteral("boiler"));

    window_->StopRecording();
    // The same file by the same way in now succeeds, so the recording was the only reason for the
    // refusal.
    QVERIFY(OpenSetup(pressure).empty());
    QCOMPARE(SetupName(), QStringLiteral("pressure"));
  }

  // The head names the file and the hash of its bytes; each row has the
  // inputs' values, input 2 (left out of the setup) in volts.
  void recordingsStartedAfterCarryTheSetup() {
    const QString setupPath = Write("boiler.toml", test::kBoilerSetup);
    QVERIFY(Use(setupPath));
    const QString file = Path("run.csv");
    window_->StartRecording(file);
    window_->RunOneTick();
    window_->StopRecording();
    const std::string text = test::ReadText(file.toStdString());
    // The hash covers the exact bytes written, so any edit to kBoilerSetup, even in a comment or a
    // blank, needs a new hash here.
    QVERIFY2(
        text.find("\n# setup: " + setupPath.toStdString() +
                  " sha256 36df9ccf1599f809507bf1ffb576479008c01028532903de710c8c87668f237d\n") !=
            std::string::npos,
        text.c_str());
    const RecordingRead read = ReadRecording(file.toStdString());
    QCOMPARE(read.rows.size(), std::size_t{1});
    QVERIFY(read.rows[0].values.has_value());
    // Compared as optionals, these must be equal to the last bit, without the tolerance QCOMPARE
    // gives plain doubles; a missing value fails too. Input 2 is code × 5 / 255 volts: 179 × 5 /
    // 255 = 3.50980392156863.
    QCOMPARE((*read.rows[0].values)[0], std::optional(24.823596360034117));
    QCOMPARE((*read.rows[0].values)[1], std::optional(3.50980392156863));
  }

  // Data › Calibrate input 2… reads the window's own runs; what it saves is
  // the window's setup from then on, and it speaks the window's language.
  void calibrationFromTheMenuBecomesTheSetup() {
    const QString path = Write("boiler.toml", test::kBoilerSetup);
    QVERIFY(Use(path));
    // Accepts whatever name the dialog suggests. The checks below then read the boiler file
    // itself, so the suggestion has to be the setup in use.
    Form().SetSaveFileChooser([](QWidget*, const QString&, const QString& suggested,
                                 const QString&) { return suggested; });
    Action("calibrateInput2Action")->trigger();
    auto* dialog = Form().findChild<QDialog*>(QStringLiteral("calibrationDialog2"));
    QVERIFY(dialog != nullptr);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Calibrate input 2"));
    // Takes one calibration point: the runs come first so that the dialog has readings of the new
    // code, then the value is typed, and only then is the point taken. Input 2 is the third byte
    // of the report; input 1 stays at 128.
    const auto takeAt = [&](std::uint8_t code, const char* value) {
      window_->board->inputReport = sim::Bytes({0, 128, code, 0, 0, 0, 0, 0, 0});
      for (int run = 0; run < 5; ++run) window_->RunOneTick();
      dialog->findChild<QLineEdit*>(QStringLiteral("sensorValue"))->setText(value);
      QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("takePoint")),
                        Qt::LeftButton);
    };
    // The codes become volts in the saved points: 26 × 5 / 255 = 0.509803921568627 and 230 × 5 /
    // 255 = 4.50980392156863.
    takeAt(26, "0");
    takeAt(230, "10");
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("savePoints")),
                      Qt::LeftButton);

    QFile saved(path);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    // Saving must keep the existing text byte for byte and append the new table after it.
    QCOMPARE(saved.readAll().toStdString(),
             std::string(test::kBoilerSetup) +
                 "\n[in2]\npoints = [[0.509803921568627, 0], [4.50980392156863, 10]]\n");
    const setup::Setup* current = Form().CurrentSetup();
    QVERIFY(current != nullptr);
    // Inputs count from 0, so index 1 is input 2. Code 230 is the second point taken, hence
    // exactly 10. Input 1 keeping its name shows that the rest of the setup survived.
    QCOMPARE(current->inputs[1].Value(230), std::optional(10.0));
    QCOMPARE(current->inputs[0].name, std::string("Water temperature"));

    Form().Francais2Click();
    // The literal is split because a hex escape swallows every hex digit after it: "\xA9e" would
    // be read as one number, and so would "\x99e".
    QCOMPARE(dialog->windowTitle(), Fr("\xC3\x89talonner l\xE2\x80\x99"
                                       "entr\xC3\xA9"
                                       "e 2"));
    // The menu brings the same dialog back, not a second one.
    Action("calibrateInput2Action")->trigger();
    QCOMPARE(Form().findChildren<QDialog*>(QStringLiteral("calibrationDialog2")).size(), 1);
  }
};

}  // namespace volmira

// Creates a full QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(volmira::WindowSetupTest)
#include "window_setup_test.moc"
