#pragma once

// What the user learns when the program cannot start, for instance because
// the HID library it talks to the board through does not come up: a line on
// the standard error stream, and a box where there is a screen to show it on.

#include <QString>
#include <exception>
#include <ostream>

namespace volmira {

// The exit status of a program that could not start.
inline constexpr int kStartupFailureStatus = 1;
// The exit status for a command line, or a board it names, that is wrong.
inline constexpr int kBadCommandLineStatus = 2;

// "<program>: cannot start: <what went wrong>", without a line break.
QString StartupFailureText(const QString& program, const std::exception& error);

// Writes the text to `err` and shows it in a critical box when the
// application runs on a screen someone sees. Needs the application object;
// returns `status`.
int ReportStartupFailure(const std::exception& error, std::ostream& err,
                         int status = kStartupFailureStatus);

}  // namespace volmira
