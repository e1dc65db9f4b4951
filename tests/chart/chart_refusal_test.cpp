// What the chart window refuses, and how it says so: a file that is not a
// recording, something that is not a file, a picture it cannot save.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <fstream>
#include <optional>
#include <string>

#include "chart/chart_window.h"
#include "tests/chart/chart_window_fixture.h"

namespace volmira {

using test::ActionOf;
using test::kPatienceMs;
using test::Run;
using test::ShowChartWindow;

// Each test hands a fresh ChartWindow something it must turn down, then checks the text of the
// message box named chartMessage and that the window's state did not move. Bad input comes in
// through the open action, whose end is told by loadFinished, or through LoadRecording, which
// returns false. Pictures are refused through the save action with an injected dialog. Most cases
// run in English and French, with the language set before the refusal, as the text is compared
// whole.
class ChartRefusalTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { QVERIFY(ShowChartWindow(window_)); }
  void cleanup() { window_.reset(); }

  void aBadFileIsRefusedWithWhereAndWhat_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("message");
    QTest::newRow("English") << false
                             << "bad.csv cannot be opened as a recording.\n\n"
                                "Line 3: in1_raw is not a valid value: \u201c12x\u201d\n\n"
                                "Nothing has been loaded.";
    QTest::newRow("French") << true
                            << "bad.csv ne peut pas \u00eatre ouvert comme enregistrement.\n\n"
                               "Ligne 3 : in1_raw n\u2019a pas une valeur valable : \u00ab 12x "
                               "\u00bb\n\nRien n\u2019a \u00e9t\u00e9 charg\u00e9.";
  }
  void aBadFileIsRefusedWithWhereAndWhat() {
    QFETCH(bool, french);
    QFETCH(QString, message);
    window_->SetFrench(french);
    QTemporaryDir dir;
    QString path = dir.filePath("bad.csv");
    {
      // The block closes the stream, so the whole file is on disk before the window opens it.
      std::ofstream file(path.toStdString(), std::ios::binary);
      file << "# volmira\n"
              "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n"
              "2026-12-16T04:20:01.123Z,1.000,ok,0E,12x,2.5,179,3.50980392156863,\n";
    }
    window_->SetOpenDialog([&](QWidget*, const QString&, const QString&) { return path; });
    // Made before the action is triggered, so that the signal cannot be missed; the wait below
    // runs the event loop until it comes.
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    ActionOf(*window_, "openRecordingAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);

    QCOMPARE(finished.at(0).at(0).toBool(), false);
    const auto* box = window_->findChild<QMessageBox*>("chartMessage");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), message);
    QVERIFY(!window_->ShowingRecording());
    // Compares addresses: the view must still draw from the window's own live store, not from a
    // copy or a half-filled one.
    QCOMPARE(window_->View()->Store(), &window_->LiveStore());
  }

  void aBadFileLeavesTheOpenRecordingAsItWas() {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.csv");
    const QString bad = dir.filePath("cut.csv");
    const std::string head =
        "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n"
        "2026-12-16T04:20:01.000Z,1.000,ok,,51,1,204,4,\n";
    std::ofstream(good.toStdString(), std::ios::binary) << head;
    std::ofstream(bad.toStdString(), std::ios::binary)
        << head << "2026-12-16T04:20:02.000Z,2.000,okay,,,,,,\n"
        << "2026-12-16T04:20:03.000Z,3.000,ok,,51,1,204,4,\n";
    QVERIFY(window_->LoadRecording(good));
    // The same address after the refusal shows that the open recording was not swapped for another
    // store.
    const SampleStore* shown = window_->View()->Store();
    QVERIFY(!window_->LoadRecording(bad));
    QCOMPARE(window_->View()->Store(), shown);
    QVERIFY(window_->ShowingRecording());
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage")
                ->text()
                .contains(QStringLiteral("Line 3: unknown status \u201cokay\u201d")));
  }

  // Opening a named pipe would wait for a writer, a device might never end.
  void onlyRegularFilesAreRead_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<bool>("pipe");
    QTest::addColumn<QString>("message");
    QTest::newRow("pipe, English")
        << false << true
        << "x cannot be opened as a recording.\n\n"
           "not a regular file; a folder, a pipe or a device is not a recording\n\n"
           "Nothing has been loaded.";
    QTest::newRow("folder, French")
        << true << false
        << "x ne peut pas \u00eatre ouvert comme enregistrement.\n\n"
           "ce n\u2019est pas un fichier ordinaire ; un dossier, un tube ou un "
           "p\u00e9riph\u00e9rique n\u2019est pas un enregistrement\n\n"
           "Rien n\u2019a \u00e9t\u00e9 charg\u00e9.";
  }
  void onlyRegularFilesAreRead() {
    QFETCH(bool, french);
    QFETCH(bool, pipe);
    QFETCH(QString, message);
    window_->SetFrench(french);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x"));
    // mkfifo returns 0 on success, mkdir true. Nothing ever writes to the pipe, so a load that
    // waited for a writer would hang here instead of failing a check.
    QVERIFY(pipe ? ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0 : QDir().mkdir(path));
    QVERIFY(!window_->LoadRecording(path));
    const auto* box = window_->findChild<QMessageBox*>("chartMessage");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), message);
    QVERIFY(!window_->ShowingRecording());
  }

  void aPictureThatCannotBeSavedSaysWhy_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // %1 is the temporary folder, which does not exist yet when the rows are made; the test fills
    // it in, in the path and in the message alike.
    QTest::newRow("bmp") << false << "%1/chart.bmp"
                         << "The picture could not be saved to %1/chart.bmp.\n\n"
                            "the name must end in .png, .jpg, .jpeg or .svg: PNG, JPEG or SVG";
    QTest::newRow("bmp, French")
        << true << "%1/chart.bmp"
        << "L\u2019image n\u2019a pas pu \u00eatre enregistr\u00e9e dans %1/chart.bmp.\n\n"
           "le nom doit finir par .png, .jpg, .jpeg ou .svg : PNG, JPEG ou SVG";
    // Linux lets no one create a file in /proc, whatever the user's rights, so the suffix passes
    // and the write itself fails; the reason is then the system's own text.
    QTest::newRow("proc") << false << "/proc/x.png"
                          << "The picture could not be saved to /proc/x.png.\n\n"
                             "No such file or directory";
  }
  void aPictureThatCannotBeSavedSaysWhy() {
    QFETCH(bool, french);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QTemporaryDir dir;
    // The /proc row has no %1 and passes through unchanged.
    path.replace("%1", dir.path());
    window_->SetFrench(french);
    window_->AddRun(Run(0, RunStatus::kOk, 51, 204));
    window_->SetSaveDialog([&](QWidget*, const QString&, const QString&) { return path; });
    ActionOf(*window_, "savePictureAction")->trigger();
    const auto* box = window_->findChild<QMessageBox*>("chartMessage");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), message.replace("%1", dir.path()));
    // A refused save must not leave an empty or partial file behind.
    QVERIFY(!QFile::exists(path));
  }

 private:
  std::optional<ChartWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartRefusalTest)
#include "chart_refusal_test.moc"
