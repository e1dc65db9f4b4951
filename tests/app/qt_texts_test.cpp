// Qt's own texts follow the window's language: the buttons of the boxes and
// dialogs it opens read in French once French is chosen, and in English again
// after Englich. Built a second time with Qt's translations moved out of
// reach (tests/app/qt_texts/qt.conf): French then keeps Qt's English texts,
// with no box about it.

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "tests/support/window_fixture.h"

namespace volmira {

using test::BoxCloser;
using test::WindowFixture;

namespace {

// What Qt's buttons read: a message box's Cancel, and the accept button of
// the file dialog the recording asks its file with.
struct QtTexts {
  QString cancel;
  QString save;
};

QtTexts Shown(QWidget& window) {
  const QMessageBox box(QMessageBox::Warning, QString(), QString(),
                        QMessageBox::Ok | QMessageBox::Cancel, &window);
  QFileDialog dialog(&window);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  const QPushButton* accept =
      buttons != nullptr ? buttons->button(QDialogButtonBox::Save) : nullptr;
  return {box.button(QMessageBox::Cancel)->text(), accept != nullptr ? accept->text() : QString()};
}

#ifdef VOLMIRA_QT_TRANSLATIONS_OUT_OF_REACH
constexpr bool kQtTranslations = false;
#else
constexpr bool kQtTranslations = true;
#endif

}  // namespace

class QtTextsTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<WindowFixture> window_;

 private slots:
  void init() {
    window_ = std::make_unique<WindowFixture>();
    QVERIFY(window_->Start());
    window_->Timer1()->stop();
  }
  void cleanup() { window_.reset(); }

  void qtTextsFollowTheLanguage_data() {
    QTest::addColumn<QStringList>("languageItems");  // triggered in this order
    QTest::addColumn<QString>("cancel");
    QTest::addColumn<QString>("save");
    const QString englishCancel = QStringLiteral("Cancel");
    const QString englishSave = QStringLiteral("&Save");
    QTest::newRow("at start") << QStringList() << englishCancel << englishSave;
    if (kQtTranslations) {
      QTest::newRow("French") << QStringList{"Francais2"} << "Annuler"
                              << "&Enregistrer";
      QTest::newRow("French twice") << QStringList{"Francais2", "Francais2"} << "Annuler"
                                    << "&Enregistrer";
    } else {
      QTest::newRow("French") << QStringList{"Francais2"} << englishCancel << englishSave;
    }
    QTest::newRow("French, then Englich")
        << QStringList{"Francais2", "anglais"} << englishCancel << englishSave;
    QTest::newRow("Englich, French, Englich")
        << QStringList{"anglais", "Francais2", "anglais"} << englishCancel << englishSave;
  }
  void qtTextsFollowTheLanguage() {
    QFETCH(QStringList, languageItems);
    QFETCH(QString, cancel);
    QFETCH(QString, save);
    const BoxCloser closer;
    for (const QString& item : languageItems) window_->Control<QAction>(item)->trigger();
    const QtTexts shown = Shown(window_->Form());
    QCOMPARE(shown.cancel, cancel);
    QCOMPARE(shown.save, save);
    // Qt's texts missing or not, the switch itself says nothing: a box would
    // have been open, and seen, inside trigger().
    QCOMPARE(closer.boxes.size(), 0U);
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::QtTextsTest)
#include "qt_texts_test.moc"
