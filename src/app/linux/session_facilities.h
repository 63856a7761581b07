#pragma once

// The facilities whose adapters depend on the kind of display session: global shortcuts, simulated
// keys, the clipboard and the focused window. The program picks them here, at run time, and
// nowhere else.

#include <memory>

#include "platform/clipboard.h"
#include "platform/desktop_mechanisms.h"
#include "platform/display_session.h"
#include "platform/foreground_window.h"
#include "platform/global_shortcuts.h"
#include "platform/keyboard.h"

namespace murmelo::app {

struct SessionFacilities {
  std::unique_ptr<platform::GlobalShortcuts> shortcuts;
  std::unique_ptr<platform::Keyboard> keyboard;
  std::unique_ptr<platform::Clipboard> clipboard;
  std::unique_ptr<platform::ForegroundWindow> foreground;
  // How the dictation shortcut reaches the program: through `shortcuts`, or, where that is a
  // stand-in, through the compositor's key bindings running `murmeloctl dictate`.
  platform::ShortcutMechanism shortcut_road = platform::ShortcutMechanism::kX11Grab;
};

// Each facility from the adapter that serves `session`, or a stand-in that says why it cannot work
// (the reason is printed on standard error once). After gtk_init(), on the main loop's thread.
SessionFacilities open_session_facilities(platform::DisplaySession session);

}  // namespace murmelo::app
