#pragma once

// A setup file written for a test and read as the programs read it.

#include <QDir>
#include <QFile>
#include <QString>
#include <string_view>

#include "setup/setup_reading.h"

namespace volmira::test {

// A boiler: input 1 a thermistor with no value at codes 0 and 255; input 2
// left out, so in volts under the program's own label; outputs 1 and 3 named.
inline constexpr std::string_view kBoilerSetup =
    "name = \"boiler\"\n"
    "[in1]\n"
    "name = \"Water temperature\"\n"
    "unit = \"\xC2\xB0"
    "C\"\n"
    "decimals = 1\n"
    "expression = \"raw < 1 || raw > 254 ? 0/0 : "
    "1 / (1/298.15 + log(x / (5 - x)) / 3950) - 273.15\"\n"
    "[out1]\n"
    "name = \"Pump\"\n"
    "[out3]\n"
    "name = \"Valve\"\n";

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
