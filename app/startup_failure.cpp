#include "app/startup_failure.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>

#include "app/unhandled_error.h"

namespace volmira {

QString StartupFailureText(const QString& program, const std::exception& error) {
  QString reason = QString::fromUtf8(error.what()).simplified();
  if (reason.isEmpty()) reason = QStringLiteral("unknown error");
  return program + QStringLiteral(": cannot start: ") + reason;
}

int ReportStartupFailure(const std::exception& error, std::ostream& err, int status) {
  const QString executable = QCoreApplication::applicationFilePath();
  err << StartupFailureText(QFileInfo(executable).fileName(), error).toStdString() << '\n'
      << std::flush;
  // Started from a menu, the program has no terminal to read the line in.
  // These two platforms draw nowhere anyone looks, and a box there would
  // wait for ever.
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) {
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(executable),
                    StartupFailureText(ApplicationTitle(executable), error), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
  }
  return status;
}

}  // namespace volmira
