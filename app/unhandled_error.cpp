#include "app/unhandled_error.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace volmira {

QString ApplicationTitle(const QString& executablePath) {
  const QString name = QFileInfo(executablePath).fileName().section(QLatin1Char('.'), 0, 0);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString UnhandledErrorText(const QString& message) {
  if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
    return message + QLatin1Char('.');
  }
  return message;
}

void ShowUnhandledError(const std::exception& error) {
  QMessageBox box(QMessageBox::Critical, ApplicationTitle(QCoreApplication::applicationFilePath()),
                  UnhandledErrorText(QString::fromUtf8(error.what())), QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.setObjectName(QStringLiteral("UnhandledErrorBox"));
  box.exec();
}

}  // namespace volmira
