// The window's command line: read before there is an application object, so
// that help and version work with no display at all; Qt's own options left to
// Qt; anything else refused with exit 2.

#include "app/window_command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <string_view>
#include <vector>

namespace volmira {

using Outcome = WindowCommandLine::Outcome;

namespace {

// The volmira built beside this test.
QString Program() {
  return QCoreApplication::applicationDirPath() + QStringLiteral("/" VOLMIRA_PROGRAM_FROM_TEST);
}

}  // namespace

class WindowCommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("board");  // for kRun; the error for kUsageError
    QTest::addColumn<QString>("setup");  // for kRun; "none" for none
    const auto row = [](const char* name, const QStringList& arguments, Outcome outcome,
                        const QString& board, const QString& setup = QStringLiteral("none")) {
      QTest::newRow(name) << arguments << static_cast<int>(outcome) << board << setup;
    };
    row("nothing", {}, Outcome::kRun, "any");
    row("board", {"--board", "sim:in1=128,in2=179"}, Outcome::kRun, "sim:in1=128,in2=179");
    row("board=", {"--board=/dev/hidraw3"}, Outcome::kRun, "/dev/hidraw3");
    // Checked later, where a box can say what is wrong with it.
    row("bad selector", {"--board", "sim:in3=1"}, Outcome::kRun, "sim:in3=1");
    row("qt options", {"-platform", "offscreen", "-style=fusion", "-reverse", "--board", "sim:"},
        Outcome::kRun, "sim:");
    row("help", {"--help"}, Outcome::kHelp, "");
    row("h", {"-h"}, Outcome::kHelp, "");
    row("help after a mistake", {"--frob", "--help"}, Outcome::kHelp, "");
    row("version", {"--version"}, Outcome::kVersion, "");
    row("v", {"-v"}, Outcome::kVersion, "");
    row("unknown", {"--frob"}, Outcome::kUsageError, "unknown option '--frob'");
    row("no value", {"--board"}, Outcome::kUsageError, "--board needs a value");
    row("twice", {"--board", "sim:", "--board=any"}, Outcome::kUsageError,
        "--board is given twice");
    row("qt option without value", {"-style"}, Outcome::kUsageError, "-style needs a value");
    row("argument", {"runs.csv"}, Outcome::kUsageError, "unexpected argument 'runs.csv'");
    row("setup", {"--setup", "boiler.toml", "--board", "sim:"}, Outcome::kRun,
        "sim:", "boiler.toml");
    row("setup=", {"--setup=/etc/volmira/a b.toml"}, Outcome::kRun, "any", "/etc/volmira/a b.toml");
    row("setup without value", {"--setup"}, Outcome::kUsageError, "--setup needs a value");
    row("setup empty", {"--setup="}, Outcome::kUsageError, "--setup needs a file");
    row("setup twice", {"--setup=a.toml", "--setup", "a.toml"}, Outcome::kUsageError,
        "--setup is given twice");
  }

  void parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, board);
    QFETCH(QString, setup);
    std::vector<std::string> texts{"volmira"};
    for (const QString& argument : arguments) texts.push_back(argument.toStdString());
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const WindowCommandLine line = ParseWindowCommandLine(views);
    QCOMPARE(static_cast<int>(line.outcome), outcome);
    if (line.outcome == Outcome::kRun) {
      QCOMPARE(QString::fromStdString(line.board), board);
      QCOMPARE(line.setup ? QString::fromStdString(*line.setup) : QStringLiteral("none"), setup);
    }
    if (line.outcome == Outcome::kUsageError) QCOMPARE(QString::fromStdString(line.error), board);
  }

  // The built program, with neither a display nor a platform to fall back on.
  void program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // all of standard error
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "Usage: volmira [--board ID] [--setup FILE]\n"
                             "The front panel of the USB data-acquisition board"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "volmira 0."
                             << "";
    QTest::newRow("unknown") << QStringList{"--frob"} << 2 << ""
                             << "volmira: unknown option '--frob'\n"
                                "Try 'volmira --help' for more information.\n";
  }

  void program() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
      environment.remove(QString::fromLatin1(name));
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(Program(), arguments);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), exitCode);
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(printed.left(out.size()), out);
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()), err);
  }

  // A --board that cannot be used is said before any window, with exit 2;
  // offscreen, where nobody would see a box, on standard error only.
  void programRefusesABadBoard() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(Program(), {QStringLiteral("--board"), QStringLiteral("sim:in1=300")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 2);
    QVERIFY2(process.readAllStandardError().contains(
                 "volmira: cannot start: --board: in1: input value out of range 0..255: '300'\n"),
             "no reason on standard error");
  }

  // The setup is read before the display, from --setup or else the user's
  // own: one that does not load is the loader's errors and exit 2 with no
  // window; its warnings are said and the program goes on (here, to a
  // --board it refuses, which shows how far it went).
  void programReadsTheSetupFirst_data() {
    QTest::addColumn<QStringList>("arguments");  // DIR: the test's folder
    QTest::addColumn<bool>("badUsersOwn");       // else there is none
    QTest::addColumn<QString>("err");            // its "volmira:" lines; DIR likewise
    const QString board = QStringLiteral(
        "volmira: cannot start: --board: in1: input value out of range 0..255: '300'\n");
    QTest::newRow("bad --setup")
        << QStringList{"--setup", "DIR/bad.toml"} << false
        << "volmira: DIR/bad.toml:3: in1.decimals must be an integer from 0 to 9\n";
    QTest::newRow("missing --setup")
        << QStringList{"--setup", "DIR/none.toml"} << false
        << "volmira: DIR/none.toml: cannot be read: No such file or directory\n";
    QTest::newRow("bad user's own")
        << QStringList{} << true
        << "volmira: DIR/config/volmira/setup.toml:3: in1.decimals must be an integer from 0 to "
           "9\n";
    QTest::newRow("--setup in place of a bad user's own")
        << QStringList{"--setup", "DIR/good.toml", "--board", "sim:in1=300"} << true << board;
    QTest::newRow("warnings, then on")
        << QStringList{"--setup", "DIR/warns.toml", "--board", "sim:in1=300"} << false
        << "volmira: warning: in1: the expression gives no number for codes 0, 255\n" + board;
  }
  void programReadsTheSetupFirst() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, badUsersOwn);
    QFETCH(QString, err);
    const QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto write = [&dir](const QString& name, const QByteArray& text) {
      QFile file(dir.filePath(name));
      return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    const QByteArray bad = "name = \"bad\"\n[in1]\ndecimals = 12\n";
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config/volmira")));
    QVERIFY(write(QStringLiteral("bad.toml"), bad));
    QVERIFY(write(QStringLiteral("good.toml"), "[in1]\nname = \"Supply\"\n"));
    QVERIFY(write(QStringLiteral("warns.toml"),
                  "[in1]\nexpression = \"raw < 1 || raw > 254 ? 0/0 : x\"\n"));
    if (badUsersOwn) QVERIFY(write(QStringLiteral("config/volmira/setup.toml"), bad));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("HOME"), dir.path());
    QStringList inFolder;
    for (const QString& argument : arguments) {
      inFolder << QString(argument).replace(QLatin1String("DIR"), dir.path());
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(Program(), inFolder);
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 2);
    // Qt may say things of its own on the way.
    QString ours;
    for (const QString& line : QString::fromUtf8(process.readAllStandardError()).split('\n')) {
      if (line.startsWith(QLatin1String("volmira:"))) ours += line + QLatin1Char('\n');
    }
    QCOMPARE(ours, QString(err).replace(QLatin1String("DIR"), dir.path()));
  }
};

}  // namespace volmira

QTEST_GUILESS_MAIN(volmira::WindowCommandLineTest)
#include "window_command_line_test.moc"
