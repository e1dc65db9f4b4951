#pragma once

// A setup file written for a test and read as the programs read it.

#include <QDir>
#include <QFile>
#include <QString>
#include <string_view>

#include "setup/setup_reading.h"

namespace volmira::test {

// Writes `text` to `path` as it stands, bytes and line ends.
inline bool WriteSetupFile(const QString& path, std::string_view text) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  return file.write(text.data(), static_cast<qint64>(text.size())) ==
         static_cast<qint64>(text.size());
}

inline setup::ReadSetup ReadSetupAt(const QString& path) {
  return setup::ReadSetupFile(QFile::encodeName(path).toStdString());
}

}  // namespace volmira::test
