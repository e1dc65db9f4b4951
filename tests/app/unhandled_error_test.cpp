/*
 * Checks the message box shown for an unhandled exception: its title, its wording, and that it
 * stays on the screen. Title and wording come from plain functions tested by table, and the box
 * tests use those same functions to work out what to expect. Since showing the box blocks until it
 * is closed, each box test arranges for its closing before the call.
 */
#include "app/unhandled_error.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "tests/support/screen_fit.h"
#include "tests/support/window_fixture.h"

namespace volmira {

class UnhandledErrorTest : public QObject {
  Q_OBJECT

 private slots:
  // The title is the file name without its folders, cut at its first dot. The first letter stays
  // as it is and the rest are lowered, so /x/PROJECT1.EXE gives Project1.
  void titleComesFromTheExecutableName_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain") << "/usr/bin/volmira"
                           << "volmira";
    QTest::newRow("first letter kept, rest lowered") << "/opt/VolMira"
                                                     << "Volmira";
    QTest::newRow("up to the first dot") << "/x/PROJECT1.EXE"
                                         << "Project1";
    QTest::newRow("several dots") << "/x/a.b.c"
                                  << "a";
    // Nothing stands before the dot, so the title is empty.
    QTest::newRow("dot first") << "/x/.hidden"
                               << "";
  }
  void titleComesFromTheExecutableName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
  }

  // A stop is added when the last character sorts after it. The stop is 0x2E: '!' is 0x21 and a
  // blank 0x20, so both messages stay as they are, while '/' is 0x2F and gets one. An empty
  // message has no last character and stays empty.
  void fullStopIsAppendedWhenMissing_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "abc"
                            << "abc.";
    QTest::newRow("full stop") << "abc."
                               << "abc.";
    QTest::newRow("sorts before the stop") << "abc!"
                                           << "abc!";
    QTest::newRow("trailing blank") << "abc "
                                    << "abc ";
    QTest::newRow("sorts after the stop") << "abc/"
                                          << "abc/.";
    QTest::newRow("non-ASCII") << QString::fromUtf8("enti\xC3\xA8re")
                               << QString::fromUtf8("enti\xC3\xA8re.");
    QTest::newRow("empty") << ""
                           << "";
  }
  void fullStopIsAppendedWhenMissing() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(UnhandledErrorText(message), shown);
  }

  void boxShowsPlainTextWithCriticalIconAndOk() {
    QString text;
    QString title;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool applicationModal = false;
    // Queued before the call, because ShowUnhandledError returns only once the box is closed: the
    // timer fires in the box's own event loop, copies what is to be checked and presses OK.
    QTimer::singleShot(0, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box != nullptr);
      text = box->text();
      title = box->windowTitle();
      format = box->textFormat();
      icon = box->icon();
      buttons = box->standardButtons();
      applicationModal = box->windowModality() == Qt::ApplicationModal && box->parent() == nullptr;
      box->button(QMessageBox::Ok)->click();
    });
    // The tags must come through as characters, not as bold type; only the full stop is added.
    ShowUnhandledError(
        std::runtime_error("'<b>x</b>' n'est pas une valeur enti\xC3\xA8re correcte"));
    QCOMPARE(text, QString::fromUtf8("'<b>x</b>' n'est pas une valeur enti\xC3\xA8re correcte."));
    QCOMPARE(title, ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(applicationModal);
  }

  void boxFitsTheScreenWhateverTheMessage_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("cut");
    QStringList lines;
    for (int n = 1; n <= 120; ++n) lines << QStringLiteral("line %1").arg(n);
    // Sixty lines of 300 characters, then a word of 3000 with no blank to break at, then a short
    // last line that must stay in view.
    QStringList mixed;
    for (int n = 0; n < 60; ++n) mixed << QStringLiteral("word ").repeated(60);
    mixed << QString(3000, QLatin1Char('w')) << QStringLiteral("end");
    QTest::newRow("120 lines") << lines.join(QLatin1Char('\n')) << true;
    QTest::newRow("a column of 120 cells") << QStringLiteral("1\n").repeated(120) << true;
    QTest::newRow("one word of 10 000 characters") << QString(10000, QLatin1Char('x')) << true;
    QTest::newRow("10 000 characters with blanks") << QStringLiteral("1 ").repeated(5000) << true;
    QTest::newRow("long lines and an endless word") << mixed.join(QLatin1Char('\n')) << true;
    QTest::newRow("short") << "'x' n'est pas une valeur enti\u00e8re correcte" << false;
    QTest::newRow("short, two lines") << "first\r\nsecond" << false;
  }
  void boxFitsTheScreenWhateverTheMessage() {
    QFETCH(QString, message);
    QFETCH(bool, cut);
    std::vector<test::SeenBox> boxes;
    {
      const test::BoxCloser closer;
      ShowUnhandledError(std::runtime_error(message.toStdString()));
      // Copied out here because the closer is gone at the end of this block.
      boxes = closer.boxes;
    }
    QCOMPARE(boxes.size(), std::size_t{1});
    const test::SeenBox& box = boxes[0];
    const QString whole = UnhandledErrorText(message);
    if (cut) {
      // Behind the details button in full; in the box, the end that says
      // what is wrong.
      QCOMPARE(box.detailedText, whole);
      QVERIFY(box.text != whole);
      // For the mixed message, which ends in "end" and gets a full stop, these three characters
      // are "nd.".
      QVERIFY(box.text.endsWith(whole.right(3)));
    } else {
      QCOMPARE(box.text, whole);
      QVERIFY(box.detailedText.isEmpty());
    }
    // An empty string means the frame fits; any other text is printed with the failure.
    const QString off = test::OffScreen(box.frame, box.available);
    QVERIFY2(off.isEmpty(), qPrintable(off));
    QVERIFY(box.available.contains(box.okButton));
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::UnhandledErrorTest)
#include "unhandled_error_test.moc"
