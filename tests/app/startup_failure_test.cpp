/*
 * Checks how an exception that stops the start becomes one line of text and an exit status. The
 * text cases are rows of a table, each giving the raw bytes of what() and the line expected. The
 * report case passes a string stream as the error output and inspects what was written to it.
 */
#include "app/startup_failure.h"

#include <QTest>
#include <sstream>
#include <stdexcept>

namespace volmira {

class StartupFailureTest : public QObject {
  Q_OBJECT

 private slots:
  void text_data() {
    QTest::addColumn<QByteArray>("what");
    QTest::addColumn<QString>("text");
    QTest::newRow("reason") << QByteArray("hidapi could not start: no access")
                            << "volmira: cannot start: hidapi could not start: no access";
    // The break between the words becomes one blank, while the \r\n at the end leaves nothing
    // behind.
    QTest::newRow("line breaks folded")
        << QByteArray("first\nsecond\r\n") << "volmira: cannot start: first second";
    QTest::newRow("empty") << QByteArray("") << "volmira: cannot start: unknown error";
    QTest::newRow("UTF-8") << QByteArray("p\xc3\xa9riph\xc3\xa9rique absent")
                           << QString::fromUtf8(
                                  "volmira: cannot start: p\u00e9riph\u00e9rique absent");
  }
  void text() {
    QFETCH(QByteArray, what);
    QFETCH(QString, text);
    QCOMPARE(StartupFailureText(QStringLiteral("volmira"), std::runtime_error(what.toStdString())),
             text);
  }

  // Offscreen there is no box to wait for: the report returns at once.
  void reportWritesOneLineAndGivesTheFailureStatus() {
    std::ostringstream err;
    QCOMPARE(ReportStartupFailure(std::runtime_error("hidapi could not start"), err), 1);
    const QString written = QString::fromStdString(err.str());
    QCOMPARE(written.count(QLatin1Char('\n')), 1);
    // This beginning and the ending below may share their colon and blank, so the line can be just
    // the two joined.
    QVERIFY2(written.startsWith(QStringLiteral("startup_failure_test: cannot start: ")),
             qPrintable(written));
    QVERIFY2(written.endsWith(QStringLiteral(": hidapi could not start\n")), qPrintable(written));
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::StartupFailureTest)
#include "startup_failure_test.moc"
