// Calibrating an input against a played board whose readings change between
// the points, as a sensor brought to two known values does: what the dialog
// shows, what it refuses, and the exact line the setup file gets.

#include "app/calibration_dialog.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "exchange/exchange_cycle.h"
#include "exchange/hid_controller.h"
#include "exchange/sim/played_board.h"
#include "setup/setup.h"
#include "tests/support/fake_panel.h"

// Lets a QVariant carry the shared setup, so the test can take it back out of the arguments its
// signal spy recorded. The macro specialises a Qt template, so it has to stand outside the
// namespace.
Q_DECLARE_METATYPE(std::shared_ptr<const volmira::setup::Setup>)

namespace volmira {

namespace {

// An unreadable file gives a marker text instead of an empty string, so a comparison fails visibly
// and a missing file can't pass for an empty one.
QString Contents(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("(cannot be read)");
  return QString::fromUtf8(file.readAll());
}

// Opening for writing empties an existing file, so a second call with the same path replaces the
// content. A short write counts as failure.
bool Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The row texts from top to bottom, so one comparison checks the number of points, their order and
// their wording.
QStringList Items(const QListWidget* list) {
  QStringList items;
  for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
  return items;
}

}  // namespace

class CalibrationDialogTest : public QObject {
  Q_OBJECT

 private:
  // A board that plays `script` (one run a line, in a loop) and hands each
  // run to the dialog, as the window does.
  void Play(const QByteArray& script) {
    // The file name is fixed: a second call in the same test overwrites the script and replaces
    // the controller, while the dialog keeps the points it has. No run happens here; Feed does
    // that.
    const QString path = dir_->filePath(QStringLiteral("runs.txt"));
    QVERIFY(Write(path, script));
    sim::PlayedBoardSettings settings;
    settings.playFile = QFile::encodeName(path).toStdString();
    controller_ =
        std::make_unique<HidDeviceController>(std::make_unique<sim::PlayedBoardBackend>(settings));
  }
  // Dereferences both the controller and the dialog, so a test must call Play and create the
  // dialog first. Successive calls go on through the script where the last one stopped.
  void Feed(int runs) {
    for (int i = 0; i < runs; ++i) {
      dialog_->AddRun(RunExchangeCycle(*controller_, panel_, RunWay::kOneJob));
    }
  }
  template <typename T>
  T* Control(const char* name) {
    // Finds a child by object name and type. A miss ends the whole test program, so callers use
    // the result without a null check; renaming a control in the dialog shows up here.
    auto* control = dialog_->findChild<T*>(QString::fromLatin1(name));
    if (control == nullptr) qFatal("no control %s", name);
    return control;
  }
  void TakePoint(const QString& typed) {
    Control<QLineEdit>("sensorValue")->setText(typed);
    QTest::mouseClick(Control<QPushButton>("takePoint"), Qt::LeftButton);
  }
  QString Message() { return Control<QLabel>("calibrationMessage")->text(); }
  // The chooser that says what it was offered and takes it.
  void TakeSuggestedFile() {
    // Stands in for the file chooser, which would otherwise wait for a user. Returning the
    // suggestion unchanged makes the dialog save where it proposed to, and offered_ lets the test
    // check that place.
    dialog_->SetSaveFileChooser(
        [this](QWidget*, const QString&, const QString& suggested, const QString&) {
          offered_ = suggested;
          return suggested;
        });
  }

  // Replaced in init, which deletes the previous test's folder with its files.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<HidDeviceController> controller_;
  test::FakePanel panel_;
  std::unique_ptr<CalibrationDialog> dialog_;
  // The path the dialog last suggested; emptied before each test so that one left by an earlier
  // test can't satisfy a comparison.
  QString offered_;

 private slots:
  void init() {
    qRegisterMetaType<std::shared_ptr<const setup::Setup>>();
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // The user's own setup is looked for here, never in the real home.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_->filePath(QStringLiteral("config"))));
    offered_.clear();
  }
  void cleanup() {
    // The dialog and controller go after each test, so no points, language or script position
    // carry over to the next one.
    dialog_.reset();
    controller_.reset();
  }

  // The setup's own file gets the points in place of its first guess, its
  // comments and other tables kept, and becomes the setup handed on.
  void twoPointsIntoTheSetupsFile() {
    const QString path = dir_->filePath(QStringLiteral("tank.toml"));
    QVERIFY(Write(path,
                  "# The tank\nname = \"tank\"\n\n[in1]\nname = \"Water temperature\"\n"
                  "unit = \"\xc2\xb0"
                  "C\"\ndecimals = 1\ngain = 20   # a first guess\noffset = 0\n\n[out1]\n"
                  "name = \"Pump\"\n"));
    // Loaded from a real file because the dialog is handed only the setup object and must still
    // suggest this same path when saving.
    const setup::LoadResult loaded = setup::LoadSetup(QFile::encodeName(path).toStdString());
    QVERIFY(loaded.setup);
    dialog_ =
        std::make_unique<CalibrationDialog>(1, std::make_shared<const setup::Setup>(*loaded.setup));
    TakeSuggestedFile();
    QSignalSpy saved(dialog_.get(), &CalibrationDialog::setupSaved);
    // Input 2 changes too, and must not matter; a run without a board does
    // not count.
    Play(
        "51,9\n50,9\nno-board\n52,9\n51,9\n"
        "51,0\n"
        "52,9\n52,9\n52,9\n52,9\n52,9\n"
        "153,9\n153,9\n153,9\n154,9\n154,9\n");

    QCOMPARE(Message(), QStringLiteral("Waiting for readings: 0 of 5."));
    // The third run is the one without a board, so the live reading disappears although two good
    // readings came before it.
    Feed(3);
    QCOMPARE(Control<QLabel>("liveVolts")->text(), QStringLiteral("no reading"));
    Feed(2);
    QCOMPARE(Control<QLabel>("liveVolts")->text(), QStringLiteral("1 V"));
    // The first guess still applies: 1 V times a gain of 20, plus 0, shown with the one decimal
    // the file asks for.
    QCOMPARE(Control<QLabel>("liveValue")->text(), QStringLiteral("20.0 \u00b0C"));
    TakePoint(QStringLiteral("20"));
    // Codes 51, 50, 52 and 51 count. The run without a board is skipped but doesn't start the
    // count again.
    QCOMPARE(Message(), QStringLiteral("Waiting for readings: 4 of 5."));
    QCOMPARE(Control<QListWidget>("points")->count(), 0);

    Feed(1);
    // The fifth reading is 51, and the mean of 51, 50, 52, 51 and 51 is 51, which is 1 V as 51
    // codes make a volt. The spaces around the number are ignored.
    TakePoint(QStringLiteral(" 20 "));
    QCOMPARE(Message(), QStringLiteral("Point taken at 1 V: 20."));
    QVERIFY(!Control<QPushButton>("savePoints")->isEnabled());

    // Five readings of 52 lie exactly one code from the first point, which is still too near: the
    // limit itself is refused.
    Feed(5);
    TakePoint(QStringLiteral("25"));
    QCOMPARE(Message(),
             QStringLiteral("Within 1 code of the point at 1 V (20): bring the sensor to another "
                            "value first."));

    // Three readings of 153 and two of 154 average 153.4, and 153.4 / 51 = 3.0078431372549 V. A
    // median would give 3 V, so this pins the mean.
    Feed(5);
    TakePoint(QStringLiteral("80.5"));
    QCOMPARE(Items(Control<QListWidget>("points")),
             (QStringList{QStringLiteral("1 V \u2192 20"),
                          QStringLiteral("3.0078431372549 V \u2192 80.5")}));
    QVERIFY(Control<QPushButton>("savePoints")->isEnabled());
    QTest::mouseClick(Control<QPushButton>("savePoints"), Qt::LeftButton);

    QCOMPARE(offered_, path);
    // The points line takes the place of both gain and offset, and the comment on the gain line
    // goes with it. The rest stays byte for byte.
    QCOMPARE(
        Contents(path),
        QString::fromUtf8("# The tank\nname = \"tank\"\n\n[in1]\nname = \"Water temperature\"\n"
                          "unit = \"\xc2\xb0"
                          "C\"\ndecimals = 1\npoints = [[1, 20], [3.0078431372549, 80.5]]\n\n"
                          "[out1]\nname = \"Pump\"\n"));
    QCOMPARE(Message(), QStringLiteral("Saved into %1.").arg(path));
    QCOMPARE(saved.count(), 1);
    const auto setup = saved[0][0].value<std::shared_ptr<const setup::Setup>>();
    QVERIFY(setup);
    // Numbering differs by one: input 1 of the dialog and the file is inputs[0] here. Code 51 is
    // the first point, so it must give exactly the value typed.
    QCOMPARE(setup->inputs[0].Value(51), std::optional(20.0));
    QCOMPARE(setup->outputs[0], std::string("Pump"));
    QCOMPARE(saved[0][1].toString(), path);
    QCOMPARE(saved[0][2].toString(),
             QStringLiteral("5295936e6873b2c5f6c231d71d55245383021eec4f990800f8343eeb1db222a3"));
    // The live value is by the new scale from then on: code 154 lies past
    // the second point, on the line through both.
    QCOMPARE(Control<QLabel>("liveValue")->text(), QStringLiteral("80.9 \u00b0C"));
  }

  // Without a setup: the user's own file, in a folder made for it, with the
  // decimal comma of French.
  void intoTheUsersOwnFileInFrench() {
    const QString config = dir_->filePath(QStringLiteral("config"));
    // With no setup the input has no scale, so volts are shown but no value until the points are
    // saved.
    dialog_ = std::make_unique<CalibrationDialog>(2, nullptr);
    dialog_->SetFrench(true);
    TakeSuggestedFile();
    Play("0,100\n0,100\n0,100\n0,100\n0,100\n0,200\n0,200\n0,200\n0,200\n0,200\n");

    Feed(5);
    QCOMPARE(Control<QLabel>("liveVolts")->text(), QStringLiteral("1,96078431372549 V"));
    QCOMPARE(Control<QLabel>("liveValue")->text(),
             QStringLiteral("pas encore d\u2019\u00e9chelle"));
    TakePoint(QStringLiteral("-1,5"));
    Feed(5);
    // French accepts a decimal point as well as a comma, and shows the number with a comma either
    // way. English refuses the comma, as the table of refused values shows.
    TakePoint(QStringLiteral("12.25"));
    QCOMPARE(Items(Control<QListWidget>("points")),
             (QStringList{QStringLiteral("1,96078431372549 V \u2192 -1,5"),
                          QStringLiteral("3,92156862745098 V \u2192 12,25")}));
    QCOMPARE(Message(), QStringLiteral("Point pris \u00e0 3,92156862745098 V\u00a0: 12,25."));
    // Switching language rewrites the message already on display, its numbers included, as well as
    // the title.
    dialog_->SetFrench(false);
    QCOMPARE(Message(), QStringLiteral("Point taken at 3.92156862745098 V: 12.25."));
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("Calibrate input 2"));
    dialog_->SetFrench(true);
    QCOMPARE(dialog_->windowTitle(), QStringLiteral("\u00c9talonner l\u2019entr\u00e9e 2"));

    // Saved while the dialog is in French: the file must still get decimal points, since a comma
    // separates values in TOML.
    QTest::mouseClick(Control<QPushButton>("savePoints"), Qt::LeftButton);
    const QString path = config + QStringLiteral("/volmira/setup.toml");
    QCOMPARE(offered_, path);
    QCOMPARE(Contents(path),
             QStringLiteral("[in2]\npoints = [[1.96078431372549, -1.5], [3.92156862745098, "
                            "12.25]]\n"));
    // The last code played is 200, which is the second point itself. Without a unit or a number of
    // decimals in the file, the value stands bare.
    QCOMPARE(Control<QLabel>("liveValue")->text(), QStringLiteral("12,25"));
  }

  void refusesWhatIsNotAValue_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    // Blanks alone count as nothing typed and get their own message, not the one for a text that
    // isn't a number.
    QTest::newRow("empty") << false << QStringLiteral("  ")
                           << QStringLiteral(
                                  "Type the value the sensor sees now, then take the point.");
    QTest::newRow("words") << false << QStringLiteral("warm")
                           << QStringLiteral(
                                  "\u201cwarm\u201d is not a number: type the value the sensor "
                                  "sees, e.g. 21.5.");
    QTest::newRow("a comma in English")
        << false << QStringLiteral("21,5")
        << QStringLiteral(
               "\u201c21,5\u201d is not a number: type the value the sensor sees, e.g. 21.5.");
    QTest::newRow("a unit after the number")
        << false << QStringLiteral("21.5 C")
        << QStringLiteral(
               "\u201c21.5 C\u201d is not a number: type the value the sensor sees, e.g. 21.5.");
    QTest::newRow("two commas in French")
        << true << QStringLiteral("1,2,3")
        << QStringLiteral(
               "\u00ab\u00a01,2,3\u00a0\u00bb n\u2019est pas un nombre\u00a0: tapez la valeur que "
               "voit le capteur, par ex. 21,5.");
    // Well formed, but too large for a double, so it is refused like a word instead of becoming an
    // infinite point.
    QTest::newRow("infinite") << false << QStringLiteral("1e999")
                              << QStringLiteral(
                                     "\u201c1e999\u201d is not a number: type the value the sensor "
                                     "sees, e.g. 21.5.");
  }
  void refusesWhatIsNotAValue() {
    QFETCH(bool, french);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    dialog_ = std::make_unique<CalibrationDialog>(1, nullptr);
    dialog_->SetFrench(french);
    Play("128,0\n");
    // Five good readings come first, so the refusal can only be due to the text and not to a lack
    // of readings.
    Feed(5);
    TakePoint(typed);
    QCOMPARE(Message(), message);
    QCOMPARE(Control<QListWidget>("points")->count(), 0);
  }

  // A point taken by mistake goes; Save needs two again.
  void aPointRemoved() {
    dialog_ = std::make_unique<CalibrationDialog>(1, nullptr);
    Play("10,0\n10,0\n10,0\n10,0\n10,0\n90,0\n90,0\n90,0\n90,0\n90,0\n");
    Feed(5);
    TakePoint(QStringLiteral("1"));
    Feed(5);
    TakePoint(QStringLiteral("9"));
    auto* list = Control<QListWidget>("points");
    auto* remove = Control<QPushButton>("removePoint");
    // Row 0 is the point at code 10. Selecting a row is what the test does before it expects
    // Remove to be enabled.
    list->setCurrentRow(0);
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(Items(list), QStringList{QStringLiteral("1.76470588235294 V \u2192 9")});
    QVERIFY(!Control<QPushButton>("savePoints")->isEnabled());
    // The point at code 10 can be taken again: it is no longer there to be near.
    Play("10,0\n");
    Feed(5);
    TakePoint(QStringLiteral("1"));
    QCOMPARE(list->count(), 2);
  }

  // A file the points cannot go into is left as it was, and the dialog says why.
  void anInputWrittenInlineIsLeftAlone() {
    const QString path = dir_->filePath(QStringLiteral("inline.toml"));
    const QByteArray text = "in1 = { gain = 2 }\n";
    QVERIFY(Write(path, text));
    dialog_ = std::make_unique<CalibrationDialog>(1, nullptr);
    // Without a setup the dialog would suggest the user's own file, so the chooser ignores the
    // suggestion and names the inline one. It holds a reference to a local, which is enough
    // because Save is clicked before this function returns.
    dialog_->SetSaveFileChooser([&path](QWidget*, const QString&, const QString&, const QString&) {
      return QString(path);
    });
    QSignalSpy saved(dialog_.get(), &CalibrationDialog::setupSaved);
    Play("10,0\n10,0\n10,0\n10,0\n10,0\n90,0\n90,0\n90,0\n90,0\n90,0\n");
    Feed(5);
    TakePoint(QStringLiteral("1"));
    Feed(5);
    TakePoint(QStringLiteral("9"));
    QTest::mouseClick(Control<QPushButton>("savePoints"), Qt::LeftButton);
    // The message names the file and the place in it, here the very start, where in1 is written.
    QCOMPARE(Message(), QStringLiteral("Not saved:\n%1:1: in1 is written as an inline table; edit "
                                       "this input by hand")
                            .arg(path));
    QCOMPARE(Contents(path), QString::fromUtf8(text));
    QCOMPARE(saved.count(), 0);
  }
};

}  // namespace volmira

// Supplies main with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(volmira::CalibrationDialogTest)
#include "calibration_dialog_test.moc"
