#pragma once

// The window program from its command line to the end of its event loop, for
// volmira and for the benchmark that times its first paint: help and version
// without a display, the platform, the application with the desktop file name
// and icon, the board --board names, and the window on it.

#include <QObject>
#include <functional>
#include <memory>

namespace volmira {

class TForm1;

// Given the window before it is shown; what it returns lives until the event
// loop has ended, and goes before the window does.
using WindowWatch = std::function<std::unique_ptr<QObject>(TForm1& window)>;

// Returns the exit status. The icons are the executable's own resources
// (packaging/icons/volmira.qrc).
int RunWindowProgram(int argc, char* argv[], const WindowWatch& watch = {});

}  // namespace volmira
