#pragma once

// What happens to an error that escapes an event handler: the application
// shows its message in a box and carries on.

#include <QString>
#include <exception>

namespace volmira {

// The executable's file name up to its first ".", everything after the first
// character in lower case.
QString ApplicationTitle(const QString& executablePath);

// The message with a full stop appended, unless it already ends in one or in
// a character that sorts before it.
QString UnhandledErrorText(const QString& message);

// Shows the error in an application-modal box with an OK button and the
// critical icon. The text is shown as typed, never as markup.
void ShowUnhandledError(const std::exception& error);

}  // namespace volmira
