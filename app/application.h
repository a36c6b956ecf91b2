#pragma once
// Process entry of the desktop program: sets up the UI runtime, shows the main window and runs
// the message loop until it closes.

namespace vantrel::app {

int runDesktop(int argc, char** argv);

// Names the program to Qt and the desktop: the application name (settings, the window class) and
// the desktop entry's name, so the shell matches windows to the menu entry and its icon. No display
// name is set: Qt would append it to every window title, and dialog titles are shown as given.
void configureApplicationIdentity();

} // namespace vantrel::app
