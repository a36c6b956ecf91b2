#pragma once
// Names the program to Qt and the desktop: the application name (settings, the window class) and
// the desktop entry's name, so the shell matches windows to the menu entry and its icon. No display
// name is set: Qt would append it to every window title, and dialog titles are shown as given.
// Both entries call it once their Qt application exists.

namespace vantrel::core {

void configureApplicationIdentity();

} // namespace vantrel::core
