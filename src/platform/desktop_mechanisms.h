#pragma once

// What this desktop session offers for each thing dictation needs from it, and which desktop it is:
// `murmeloctl doctor` tells the user, and the desktop program names the key binding to add when the
// compositor keeps the keys to itself. Each need names the mechanism the session has, or kNone.

#include "platform/display_session.h"

namespace murmelo::platform {

// The desktop's family, which decides how its key bindings are written.
enum class Compositor { kSway, kHyprland, kKde, kGnome, kOtherWlroots, kUnknown };

// A shortcut that reports both its press and its release.
enum class ShortcutMechanism {
  kNone,
  kX11Grab,            // XGrabKey on the root window
  kPortal,             // org.freedesktop.portal.GlobalShortcuts
  kCompositorBinding,  // the compositor's own binding runs `murmeloctl dictate`
  kKeyboardHook,       // a low-level keyboard hook (Windows)
};
// The paste keystroke.
enum class KeystrokeMechanism { kNone, kXTest, kVirtualKeyboard, kRemoteDesktopPortal, kSendInput };
// Borrowing the clipboard while another window has the focus.
enum class ClipboardMechanism { kNone, kX11Selection, kDataControl, kWindowsClipboard };
// Naming the focused application.
enum class FocusMechanism { kNone, kX11ActiveWindow, kForeignToplevel, kForegroundWindow };
// The recording indicator above every window.
enum class IndicatorMechanism { kNormalWindow, kX11KeepAbove, kLayerShell, kTopmostWindow };
// The tray icon.
enum class TrayMechanism { kNone, kStatusNotifier, kXEmbed, kNotificationArea };

struct DesktopMechanisms {
  DisplaySession session = DisplaySession::kNone;
  Compositor compositor = Compositor::kUnknown;
  ShortcutMechanism shortcut = ShortcutMechanism::kNone;
  KeystrokeMechanism keystroke = KeystrokeMechanism::kNone;
  ClipboardMechanism clipboard = ClipboardMechanism::kNone;
  FocusMechanism focus = FocusMechanism::kNone;
  IndicatorMechanism indicator = IndicatorMechanism::kNormalWindow;
  TrayMechanism tray = TrayMechanism::kNone;
};

// Asks the session itself: the environment, the Wayland compositor's globals (at
// $WAYLAND_DISPLAY) and the session bus (the portals, a StatusNotifier watcher). Blocks for a
// round trip to each; never fails (what does not answer is missing).
DesktopMechanisms probe_desktop_mechanisms();

}  // namespace murmelo::platform
