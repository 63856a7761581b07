#pragma once

// The desktop program on GTK and WebKitGTK: one copy per user session, its two windows with their
// pages, the tray icon, and the backend behind the pages.

namespace murmelo::app {

// Runs the program until Quit and returns the process's exit code. A second launch only asks the
// first copy to show its window and returns 0.
int run_desktop_program(int argc, char** argv);

}  // namespace murmelo::app
