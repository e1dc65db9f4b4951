#pragma once

namespace volmira {

// The program keeps no settings of its own, and leaves none behind: the
// toolkit's file dialog would otherwise write its history, sidebar and view
// into the user's configuration folder each time one closes.
void KeepNoSettings();

}  // namespace volmira
