// The window's command line: read before there is an application object, so
// that help and version work with no display at all; Qt's own options left to
// Qt; anything else refused with exit 2.

#include "app/window_command_line.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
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
    const auto row = [](const char* name, const QStringList& arguments, Outcome outcome,
                        const QString& board) {
      QTest::newRow(name) << arguments << static_cast<int>(outcome) << board;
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
  }

  void parse() {
    QFETCH(QStringList, arguments);
    QFETCH(int, outcome);
    QFETCH(QString, board);
    std::vector<std::string> texts{"volmira"};
    for (const QString& argument : arguments) texts.push_back(argument.toStdString());
    const std::vector<std::string_view> views(texts.begin(), texts.end());
    const WindowCommandLine line = ParseWindowCommandLine(views);
    QCOMPARE(static_cast<int>(line.outcome), outcome);
    if (line.outcome == Outcome::kRun) QCOMPARE(QString::fromStdString(line.board), board);
    if (line.outcome == Outcome::kUsageError) QCOMPARE(QString::fromStdString(line.error), board);
  }

  // The built program, with neither a display nor a platform to fall back on.
  void program_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");  // the start of standard output
    QTest::addColumn<QString>("err");  // all of standard error
    QTest::newRow("help") << QStringList{"--help"} << 0
                          << "Usage: volmira [--board ID]\n"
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
};

}  // namespace volmira

QTEST_GUILESS_MAIN(volmira::WindowCommandLineTest)
#include "window_command_line_test.moc"
