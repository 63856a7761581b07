#pragma once

// Which kind of graphical session the program runs in: the desktop program picks its adapters for
// simulated keys, the clipboard and the focused window by it, and `murmeloctl doctor` tells it.

namespace murmelo::platform {

enum class DisplaySession { kX11, kWayland, kWindows, kNone };

// On Windows always kWindows. On Linux from the environment: WAYLAND_DISPLAY, or
// XDG_SESSION_TYPE=wayland, means Wayland even when DISPLAY is set as well (XWayland); else DISPLAY
// (or XDG_SESSION_TYPE=x11) means X11.
DisplaySession display_session();

}  // namespace murmelo::platform
