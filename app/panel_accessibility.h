#pragma once

// What assistive technology sees of the panel's own widget classes: a spin
// button is a spin box, 0 to 1, that increases and decreases; the background
// is a pane whose press resumes the exchange, as a click on it does.

namespace volmira {

// Registers the interfaces with Qt's accessibility; doing it again does
// nothing.
void InstallPanelAccessibility();

}  // namespace volmira
