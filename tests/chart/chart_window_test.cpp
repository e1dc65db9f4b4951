// The chart window: its texts in both languages, live runs, recordings opened
// (or refused, cut or cancelled) off the GUI thread and pictures saved,
// through injected file dialogs.

#include "chart/chart_window.h"

#include <sys/stat.h>

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>

#include "recording/csv_format.h"
#include "recording/recorder.h"
#include "tests/chart/load_gate.h"

namespace volmira {

namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

const steady_clock::time_point kStart(1000s);
const system_clock::time_point kWallStart = sys_days(2026y / 12 / 16) + 4h;

RunResult Run(int second, RunStatus status, std::uint8_t in1 = 0, std::uint8_t in2 = 0) {
  RunResult run;
  run.status = status;
  if (status == RunStatus::kOk) run.inputs = std::array<std::uint8_t, 2>{in1, in2};
  run.startedSteady = kStart + seconds(second);
  run.startedAt = kWallStart + seconds(second);
  return run;
}

// Columns of the plot that hold neither input's colour, in stretches between
// the first and the last column that does.
std::vector<int> EmptyStretches(ChartView& view) {
  const QImage image = view.grab().toImage();
  const QRect plot = view.PlotRect();
  std::vector<int> stretches;
  int empty = 0;
  bool seenLine = false;
  for (int x = plot.left(); x <= plot.right(); ++x) {
    bool line = false;
    for (int y = plot.top(); y <= plot.bottom() && !line; ++y) {
      const QRgb pixel = image.pixel(x, y);
      line = pixel == ChartView::kInputColors[0] || pixel == ChartView::kInputColors[1];
    }
    if (line) {
      if (seenLine && empty > 0) stretches.push_back(empty);
      seenLine = true;
      empty = 0;
    } else {
      ++empty;
    }
  }
  return stretches;
}

QString TextOf(const ChartWindow& window, const char* label) {
  return window.findChild<QLabel*>(QString::fromLatin1(label))->text();
}

QAction* ActionOf(const ChartWindow& window, const char* name) {
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

// How long a load may take on a busy machine before the test gives up; the
// tests wait for the load's end, never for a time.
constexpr int kPatienceMs = 60000;

const std::string kHead =
    "# volmira\n"
    "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n";

std::string Rows(int count) {
  std::string rows;
  for (int s = 0; s < count; ++s) {
    rows +=
        FormatRow(RowOfRun(Run(s, RunStatus::kOk, 51, 204), RecordingClock{kStart, kWallStart}));
  }
  return rows;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const std::string& text) {
  QString path = dir.filePath(name);
  std::ofstream(path.toStdString(), std::ios::binary) << text;
  return path;
}

}  // namespace

class ChartWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    window_.emplace();
    window_->resize(900, 500);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(&*window_));
  }
  void cleanup() {
    window_.reset();
    unsetenv("TZ");
    tzset();
  }

  void textsInBothLanguages_data() {
    QTest::addColumn<bool>("french");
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
    for (int s = 0; s < 600; ++s) {
      window_->AddRun(s >= 200 && s < 260 ? Run(s, RunStatus::kNoBoard)
                                          : Run(s, RunStatus::kOk, 51, 204));
    }
    const std::vector<int> stretches = EmptyStretches(*window_->View());
    QCOMPARE(stretches.size(), std::size_t{1});
    // A minute out of ten, over the plot's width.
    const int expected = window_->View()->PlotRect().width() / 10;
    QVERIFY2(std::abs(stretches[0] - expected) <= 1, qPrintable(QString::number(stretches[0])));
  }

  void opensARecordingWithItsGaps() {
    QTemporaryDir dir;
    const std::filesystem::path path = dir.filePath("bench-test.csv").toStdString();
    {
      Recorder recorder(
          RecorderOptions{.path = path, .overwrite = true, .interval = "1 s", .board = "test"},
          RecordingClock{kStart, kWallStart});
      for (int s = 0; s < 600; ++s) {
        recorder.Record(s >= 300 && s < 360 ? Run(s, RunStatus::kNoBoard)
                                            : Run(s, RunStatus::kOk, 128, 179));
      }
      recorder.Stop();
    }
    window_->AddRun(Run(0, RunStatus::kOk, 1, 1));
    window_->SetOpenDialog([&](QWidget*, const QString&, const QString& filter) {
      [&] { QCOMPARE(filter, QStringLiteral("Recordings (*.csv);;All files (*)")); }();
      return QString::fromStdString(path.string());
    });
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    ActionOf(*window_, "openRecordingAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);

    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(window_->ShowingRecording());
    QCOMPARE(TextOf(*window_, "sourceLabel"),
             QStringLiteral("Recording bench-test.csv (read-only)"));
    QCOMPARE(window_->findChild<QComboBox*>("spanBox")->currentIndex(), 4);
    QVERIFY(!ActionOf(*window_, "liveAction")->isChecked());
    QCOMPARE(EmptyStretches(*window_->View()).size(), std::size_t{1});
    QCOMPARE(TextOf(*window_, "readout1"),
             QStringLiteral("Input 1: latest 2.510 V   min 2.510 V   mean 2.510 V   max 2.510 V"));

    // Live runs go on meanwhile, into the live chart only.
    window_->AddRun(Run(1, RunStatus::kOk, 2, 2));
    QCOMPARE(window_->LiveStore().SamplesAdded(), 2);

    ActionOf(*window_, "liveAction")->trigger();
    QVERIFY(!window_->ShowingRecording());
    QVERIFY(ActionOf(*window_, "liveAction")->isChecked());
    QCOMPARE(TextOf(*window_, "sourceLabel"), QStringLiteral("Live"));
    QCOMPARE(window_->View()->Store(), &window_->LiveStore());
  }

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
      std::ofstream file(path.toStdString(), std::ios::binary);
      file << "# volmira\n"
              "time_utc,elapsed_s,status,outputs,in1_raw,in1_volts,in2_raw,in2_volts,note\n"
              "2026-12-16T04:20:01.123Z,1.000,ok,0E,12x,2.5,179,3.50980392156863,\n";
    }
    window_->SetOpenDialog([&](QWidget*, const QString&, const QString&) { return path; });
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    ActionOf(*window_, "openRecordingAction")->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);

    QCOMPARE(finished.at(0).at(0).toBool(), false);
    const auto* box = window_->findChild<QMessageBox*>("chartMessage");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), message);
    QVERIFY(!window_->ShowingRecording());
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
    const SampleStore* shown = window_->View()->Store();
    QVERIFY(!window_->LoadRecording(bad));
    QCOMPARE(window_->View()->Store(), shown);
    QVERIFY(window_->ShowingRecording());
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage")
                ->text()
                .contains(QStringLiteral("Line 3: unknown status \u201cokay\u201d")));
  }

  // A recording whose end a killed recorder or a power cut left cut opens
  // with the rows before the cut, and says so; switching the language after
  // says it again in the other.
  void aCutFileOpensWithWhatWasKept_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("source");
    const std::string cut = "2026-12-16T04:20:59.000Z,59.000,ok,0E,5";
    QTest::newRow("rows, English")
        << false << QByteArray::fromStdString(kHead + Rows(3) + cut)
        << "Recording cut.csv (read-only) \u2014 last line cut; 3 rows kept";
    QTest::newRow("one row, English")
        << false << QByteArray::fromStdString(kHead + Rows(1) + cut)
        << "Recording cut.csv (read-only) \u2014 last line cut; 1 row kept";
    QTest::newRow("no row, English")
        << false << QByteArray::fromStdString(kHead + cut)
        << "Recording cut.csv (read-only) \u2014 last line cut; 0 rows kept";
    QTest::newRow("rows, French")
        << true << QByteArray::fromStdString(kHead + Rows(3) + cut)
        << "Enregistrement cut.csv (lecture seule) \u2014 derni\u00e8re ligne coup\u00e9e ; 3 "
           "lignes gard\u00e9es";
    QTest::newRow("no row, French")
        << true << QByteArray::fromStdString(kHead + std::string(512, '\0'))
        << "Enregistrement cut.csv (lecture seule) \u2014 derni\u00e8re ligne coup\u00e9e ; 0 "
           "ligne gard\u00e9e";
    QTest::newRow("before the header, English")
        << false << QByteArray("# volmira\ntime_utc,elaps")
        << "Recording cut.csv (read-only) \u2014 the file ends before its header; opened empty";
    QTest::newRow("before the header, French")
        << true << QByteArray()
        << "Enregistrement cut.csv (lecture seule) \u2014 le fichier s\u2019arr\u00eate avant "
           "son en-t\u00eate ; ouvert vide";
  }
  void aCutFileOpensWithWhatWasKept() {
    QFETCH(bool, french);
    QFETCH(QByteArray, text);
    QFETCH(QString, source);
    QTemporaryDir dir;
    window_->SetFrench(!french);
    QVERIFY(window_->LoadRecording(WriteFile(dir, "cut.csv", text.toStdString())));
    window_->SetFrench(french);
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);

    // A whole file after it says nothing of cuts.
    QVERIFY(window_->LoadRecording(WriteFile(dir, "whole.csv", kHead + Rows(3))));
    QVERIFY(!TextOf(*window_, "sourceLabel").contains(QStringLiteral("\u2014")));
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
    QVERIFY(pipe ? ::mkfifo(path.toLocal8Bit().constData(), 0600) == 0 : QDir().mkdir(path));
    QVERIFY(!window_->LoadRecording(path));
    const auto* box = window_->findChild<QMessageBox*>("chartMessage");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), message);
    QVERIFY(!window_->ShowingRecording());
  }

  // While the loading thread is held, the window goes on: timers fire, live
  // runs come in, and the load shows its progress with a way to cancel it.
  void loadingKeepsTheEventLoopGoing() {
    QTemporaryDir dir;
    QString path = WriteFile(dir, "month.csv", kHead + Rows(600));
    test::LoadGate gate;
    window_->SetLoadHook(gate.Hook());
    window_->SetOpenDialog([&](QWidget*, const QString&, const QString&) { return path; });
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    ActionOf(*window_, "openRecordingAction")->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);

    QVERIFY(window_->Loading());
    QVERIFY(window_->findChild<QWidget*>("loadBar")->isVisible());
    QCOMPARE(TextOf(*window_, "loadLabel"), QStringLiteral("Loading month.csv\u2026"));
    QVERIFY(!ActionOf(*window_, "openRecordingAction")->isEnabled());
    QTimer tick;
    QSignalSpy ticks(&tick, &QTimer::timeout);
    tick.start(0);
    QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, kPatienceMs);
    window_->AddRun(Run(0, RunStatus::kOk, 1, 1));
    QCOMPARE(window_->LiveStore().SamplesAdded(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(!window_->ShowingRecording());

    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QVERIFY(window_->ShowingRecording());
    QVERIFY(!window_->Loading());
    QVERIFY(!window_->findChild<QWidget*>("loadBar")->isVisible());
    QVERIFY(ActionOf(*window_, "openRecordingAction")->isEnabled());
  }

  void cancelLeavesTheChartAsItWas() {
    QTemporaryDir dir;
    QVERIFY(window_->LoadRecording(WriteFile(dir, "shown.csv", kHead + Rows(10))));
    const SampleStore* shown = window_->View()->Store();
    const QString source = TextOf(*window_, "sourceLabel");
    test::LoadGate gate;
    window_->SetLoadHook(gate.Hook());
    QSignalSpy finished(&*window_, &ChartWindow::loadFinished);
    window_->StartLoading(WriteFile(dir, "other.csv", kHead + Rows(600)));
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);

    window_->findChild<QPushButton*>("cancelLoadButton")->click();
    gate.Release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, kPatienceMs);

    QCOMPARE(finished.at(0).at(0).toBool(), false);
    // Stopped at the step it was held at, without reading on.
    QCOMPARE(gate.Calls(), 1);
    QCOMPARE(window_->View()->Store(), shown);
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);
    QVERIFY(!window_->Loading());
    QVERIFY(!window_->findChild<QWidget*>("loadBar")->isVisible());
    QVERIFY(ActionOf(*window_, "openRecordingAction")->isEnabled());
  }

  // A window closed with its parent while a load is under way: the thread
  // is stopped and joined, and nothing of the load is left behind.
  void destroyedDuringALoad() {
    QTemporaryDir dir;
    // Long enough for the window to go while the thread is still reading.
    const QString path = WriteFile(dir, "long.csv", kHead + Rows(200000));
    test::LoadGate gate;
    window_->SetLoadHook(gate.Hook());
    window_->StartLoading(path);
    QTRY_VERIFY_WITH_TIMEOUT(gate.Reached(), kPatienceMs);
    gate.Release();
    window_.reset();
    QCOMPARE(gate.HooksAlive(), 0L);
    window_.emplace();  // for cleanup()
  }

  void savesThePictureAsShown() {
    for (int s = 0; s < 120; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    QTemporaryDir dir;
    window_->SetSaveDialog([&](QWidget*, const QString&, const QString&) {
      return dir.filePath("chart");  // no suffix given: .png is added
    });
    ActionOf(*window_, "savePictureAction")->trigger();
    const QImage saved(dir.filePath("chart.png"), "PNG");
    QVERIFY(!saved.isNull());
    const QImage shown = window_->View()->grab().toImage().convertToFormat(saved.format());
    // The plot as shown, between the header and the readouts, both written.
    QCOMPARE(saved.width(), shown.width());
    std::optional<int> plotTop;
    for (int y = 0; y + shown.height() <= saved.height() && !plotTop; ++y) {
      if (saved.copy(0, y, shown.width(), shown.height()) == shown) plotTop = y;
    }
    QVERIFY(plotTop.has_value());
    const auto hasInk = [&](int top, int bottom) {
      for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < saved.width(); ++x) {
          if (qGray(saved.pixel(x, y)) < 96) return true;
        }
      }
      return false;
    };
    QVERIFY(*plotTop > 0 && hasInk(0, *plotTop));
    QVERIFY(hasInk(*plotTop + shown.height(), saved.height()));
  }

  // What the header says, the source first: the file's name or live.
  void thePictureHeaderStandsAlone() {
    setenv("TZ", "JST-9", 1);
    tzset();
    QTemporaryDir dir;
    const QString path = WriteFile(dir, "runs.csv", kHead + Rows(120));
    QVERIFY(window_->LoadRecording(path));
    const QStringList header{"runs.csv",
                             "2026-12-16 13:00:00 to 2026-12-16 13:01:59, local time (UTC+09:00)",
                             "Span 1 min 59 s"};
    QCOMPARE(window_->PictureHeader(), header);
    window_->SetFrench(true);
    QCOMPARE(window_->PictureHeader().at(1),
             "du 2026-12-16 13:00:00 au 2026-12-16 13:01:59, heure locale (UTC+09:00)");
    QCOMPARE(window_->PictureHeader().at(2), "Dur\u00e9e 1 min 59 s");
    window_->ShowLive();
    QCOMPARE(window_->PictureHeader().at(0), "En direct");

    // In the SVG, where text stays text.
    window_->SetFrench(false);
    QVERIFY(window_->LoadRecording(path));
    QCOMPARE(window_->SavePictureTo(dir.filePath("chart.svg")), QString());
    QFile svg(dir.filePath("chart.svg"));
    QVERIFY(svg.open(QIODevice::ReadOnly));
    const QByteArray text = svg.readAll();
    for (const QString& line : header) QVERIFY2(text.contains(line.toUtf8()), qPrintable(line));
  }

  void savesTheFormatTheNameAsks_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("png") << "chart.png" << QByteArray("\x89PNG\r\n\x1a\n");
    QTest::newRow("jpg") << "chart.jpg" << QByteArray("\xff\xd8\xff");
    QTest::newRow("JPEG") << "chart.JPEG" << QByteArray("\xff\xd8\xff");
    QTest::newRow("svg") << "chart.svg" << QByteArray("<?xml");
  }
  void savesTheFormatTheNameAsks() {
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    for (int s = 0; s < 60; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    QTemporaryDir dir;
    window_->SetSaveDialog([&](QWidget*, const QString&, const QString& filter) {
      [&] {
        QCOMPARE(filter,
                 "Pictures (*.png *.jpg *.jpeg *.svg);;PNG (*.png);;JPEG (*.jpg "
                 "*.jpeg);;SVG (*.svg)");
      }();
      return dir.filePath(name);
    });
    ActionOf(*window_, "savePictureAction")->trigger();
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);
    QFile file(dir.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(magic.size()), magic);
  }

  void aPictureThatCannotBeSavedSaysWhy_data() {
    QTest::addColumn<bool>("french");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::newRow("bmp") << false << "%1/chart.bmp"
                         << "The picture could not be saved to %1/chart.bmp.\n\n"
                            "the name must end in .png, .jpg, .jpeg or .svg: PNG, JPEG or SVG";
    QTest::newRow("bmp, French")
        << true << "%1/chart.bmp"
        << "L\u2019image n\u2019a pas pu \u00eatre enregistr\u00e9e dans %1/chart.bmp.\n\n"
           "le nom doit finir par .png, .jpg, .jpeg ou .svg : PNG, JPEG ou SVG";
    QTest::newRow("proc") << false << "/proc/x.png"
                          << "The picture could not be saved to /proc/x.png.\n\n"
                             "No such file or directory";
  }
  void aPictureThatCannotBeSavedSaysWhy() {
    QFETCH(bool, french);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QTemporaryDir dir;
    path.replace("%1", dir.path());
    window_->SetFrench(french);
    window_->AddRun(Run(0, RunStatus::kOk, 51, 204));
    window_->SetSaveDialog([&](QWidget*, const QString&, const QString&) { return path; });
    ActionOf(*window_, "savePictureAction")->trigger();
    const auto* box = window_->findChild<QMessageBox*>("chartMessage");
    QVERIFY(box != nullptr);
    QCOMPARE(box->text(), message.replace("%1", dir.path()));
    QVERIFY(!QFile::exists(path));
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
    QVERIFY(window_->LoadRecording(WriteFile(dir, "old.csv", kHead + Rows(3))));
    QVERIFY(TextOf(*window_, "sourceLabel").contains("old.csv"));
    window_->ShowLive();
    QCOMPARE(TextOf(*window_, "sourceLabel"), source);
    window_->SetLiveRecording(QString());
    QCOMPARE(TextOf(*window_, "sourceLabel"), french ? "En direct" : "Live");
  }

  // A long name is cut in the middle, whole in the tool tip, and does not
  // hold the window wide.
  void aLongNameIsCutInTheMiddle() {
    window_->SetLiveRecording("runs.csv");
    const int narrowest = window_->minimumSizeHint().width();
    const QString name = QString(200, QLatin1Char('x')) + QStringLiteral("-end.csv");
    window_->SetLiveRecording(name);
    QCOMPARE(window_->minimumSizeHint().width(), narrowest);
    const auto* label = window_->findChild<QLabel*>("sourceLabel");
    QCOMPARE(label->toolTip(), "Live \u2014 recording " + name);
    QVERIFY(label->text().startsWith("Live \u2014 recording xxx"));
    QVERIFY(label->text().endsWith("-end.csv"));
    QVERIFY(label->text().contains(QChar(0x2026)));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
  }

  // What a screen reader is told about the chart: the span and the readouts,
  // in the window's language; new runs alone do not tell it at every run.
  void theChartHasASpokenSummary() {
    for (int s = 0; s < 60; ++s) window_->AddRun(Run(s, RunStatus::kOk, 51, 204));
    window_->findChild<QComboBox*>("spanBox")->setCurrentIndex(0);  // 1 min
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
    window_->SetFrench(false);

    // Runs alone leave it as it was for a while, so that nothing is said at
    // every run; then it is brought up to date once.
    const QString before = chart->text(QAccessible::Description);
    for (int s = 60; s < 120; ++s) {
      window_->AddRun(Run(s, RunStatus::kOk, 204, 51));
      QCOMPARE(chart->text(QAccessible::Description), before);
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        chart->text(QAccessible::Description),
        "Span 1 min. Input 1: latest 4.000 V, min 1.000 V, mean 3.951 V, max 4.000 V. "
        "Input 2: latest 1.000 V, min 1.000 V, mean 1.049 V, max 4.000 V.",
        kPatienceMs);
    // A change of span is said at once.
    window_->findChild<QComboBox*>("spanBox")->setCurrentIndex(1);  // 10 min
    QVERIFY(
        chart->text(QAccessible::Description).startsWith("Span 10 min. Input 1: latest 4.000 V"));
  }

  void cancelledDialogsDoNothing() {
    window_->SetOpenDialog([](QWidget*, const QString&, const QString&) { return QString(); });
    window_->SetSaveDialog([](QWidget*, const QString&, const QString&) { return QString(); });
    ActionOf(*window_, "openRecordingAction")->trigger();
    ActionOf(*window_, "savePictureAction")->trigger();
    QVERIFY(!window_->ShowingRecording());
    QVERIFY(window_->findChild<QMessageBox*>("chartMessage") == nullptr);
  }

 private:
  std::optional<ChartWindow> window_;
};

}  // namespace volmira

QTEST_MAIN(volmira::ChartWindowTest)
#include "chart_window_test.moc"
