#include "app/no_settings.h"

#include <QSettings>
#include <QString>

namespace volmira {

void KeepNoSettings() {
  // Below a device file no folder can be made and no file opened, not even
  // by root, so every write of the user's settings fails quietly.
  const QString nowhere = QStringLiteral("/dev/null");
  for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, nowhere);
  }
}

}  // namespace volmira
