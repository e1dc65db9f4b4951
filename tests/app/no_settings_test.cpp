// Opening and closing a file dialog (the window's Record to file…, the
// chart's Open recording… and Save picture…) leaves nothing in the user's
// configuration folder.

#include "app/no_settings.h"

#include <QDir>
#include <QFileDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace volmira {

class NoSettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void fileDialogsLeaveNoSettingsBehind() {
    const QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath(QStringLiteral("config"));
    QVERIFY(QDir().mkpath(config));
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
      QSettings::setPath(format, QSettings::UserScope, config);
    }
    const auto written = [&config] {
      return QDir(config).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    };

    // The toolkit's own habit, seen first, so that the check below means
    // something.
    { const QFileDialog dialog; }
    QVERIFY2(!written().isEmpty(), "the file dialog wrote no settings even unguarded");
    QVERIFY(QDir(config).removeRecursively());
    QVERIFY(QDir().mkpath(config));

    KeepNoSettings();
    { const QFileDialog dialog; }
    QCOMPARE(written(), QStringList());
  }
};

}  // namespace volmira

QTEST_MAIN(volmira::NoSettingsTest)
#include "no_settings_test.moc"
