#pragma once

// A recording as the window tests read it back: its rows as lines of text,
// their statuses, and whether any row was left half written.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <fstream>
#include <string>

#include "tests/support/recording_csv.h"

namespace volmira::test {

inline QByteArray Contents(const QString& path) {
  return QByteArray::fromStdString(ReadText(path.toStdString()));
}

// `text` written to a new file at `path`, byte for byte; returns the path.
inline QString WriteFile(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
  return path;
}

// The rows below the header, without their line ends.
inline QStringList Rows(const QString& path) {
  QStringList rows;
  for (const std::string& line : ReadCsv(path.toStdString()).lines) {
    rows << QString::fromStdString(line);
  }
  return rows;
}

inline QStringList Statuses(const QString& path) {
  QStringList statuses;
  for (const auto& row : ReadCsv(path.toStdString()).rows) {
    statuses << QString::fromStdString(row.size() > 2 ? row[2] : std::string());
  }
  return statuses;
}

inline QString BrokenRows(const QString& path) {
  return QString::fromStdString(BrokenRows(path.toStdString()));
}

}  // namespace volmira::test
