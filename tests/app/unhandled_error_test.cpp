#include "app/unhandled_error.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <stdexcept>

namespace volmira {

class UnhandledErrorTest : public QObject {
  Q_OBJECT

 private slots:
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
    QTest::newRow("dot first") << "/x/.hidden"
                               << "";
  }
  void titleComesFromTheExecutableName() {
    QFETCH(QString, path);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(path), title);
  }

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
    ShowUnhandledError(
        std::runtime_error("'<b>x</b>' n'est pas une valeur enti\xC3\xA8re correcte"));
    QCOMPARE(text, QString::fromUtf8("'<b>x</b>' n'est pas une valeur enti\xC3\xA8re correcte."));
    QCOMPARE(title, ApplicationTitle(QCoreApplication::applicationFilePath()));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(applicationModal);
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::UnhandledErrorTest)
#include "unhandled_error_test.moc"
