#pragma once

// The volmira-cli built beside the tests. Its path is compiled in relative to
// the test program's folder, so that the compile command is the same in every
// clone of the tree and a compiler cache shared by clones hits.

#include <QCoreApplication>
#include <QString>
#include <string>

namespace volmira::cli {

// Needs the QCoreApplication of cli_main.cpp.
inline std::string CliProgram() {
  return (QCoreApplication::applicationDirPath() +
          QStringLiteral("/" VOLMIRA_CLI_PROGRAM_FROM_TEST))
      .toStdString();
}

}  // namespace volmira::cli
