#include "app/linux/session_facilities.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <glib.h>

#include <utility>

#include "adapters/freedesktop/global_shortcuts_portal.h"
#include "adapters/freedesktop/keyboard_remote_desktop_portal.h"
#include "adapters/gtk/clipboard_gtk.h"
#include "adapters/wayland/clipboard_data_control.h"
#include "adapters/wayland/foreground_window_wayland.h"
#include "adapters/wayland/virtual_keyboard.h"
#include "adapters/x11/foreground_window_x11.h"
#include "adapters/x11/global_shortcuts_x11.h"
#include "adapters/x11/keyboard_xtest.h"
#include "platform/fallback/unavailable_facilities.h"

namespace murmelo::app {

using namespace platform;
using namespace platform::fallback;
namespace {

template <typename Facility, typename StandIn, typename Opened>
std::unique_ptr<Facility> opened_or_stand_in(Opened opened) {
  if (opened.ok()) return std::move(opened).value();
  g_printerr("murmelo: %s\n", opened.error().c_str());
  return std::make_unique<StandIn>();
}

// The compositor's own protocols where it has them, else the desktop portal (KDE Plasma offers
// shortcuts and keys there), and GTK's clipboard where the compositor keeps the clipboard to
// itself (that one works only while one of our windows has the focus, so a paste leaves the text
// there). Without the shortcut portal, the shortcuts are the compositor's key bindings, which run
// `murmeloctl dictate`.
SessionFacilities wayland_facilities() {
  std::unique_ptr<Clipboard> clipboard;
  bool clipboard_without_focus = false;
  if (auto opened = WaylandDataControlClipboard::open(); opened.ok()) {
    clipboard = std::move(opened).value();
    clipboard_without_focus = true;
  } else {
    g_printerr("murmelo: %s\n", opened.error().c_str());
    clipboard = std::make_unique<GtkTextClipboard>();
  }
  std::unique_ptr<Keyboard> keyboard;
  if (auto opened = WaylandVirtualKeyboard::open(); opened.ok()) {
    keyboard = std::move(opened).value();
  } else {
    g_printerr("murmelo: %s\n", opened.error().c_str());
    // A Ctrl+V is of no use while our text cannot be put on the clipboard (it would paste the
    // user's own), and GNOME's portal would ask the user for it at every start.
    keyboard = clipboard_without_focus
                   ? opened_or_stand_in<Keyboard, UnavailableKeyboard>(PortalKeyboard::open())
                   : std::make_unique<UnavailableKeyboard>();
  }
  return {opened_or_stand_in<GlobalShortcuts, UnavailableGlobalShortcuts>(
              PortalGlobalShortcuts::open()),
          std::move(keyboard), std::move(clipboard),
          opened_or_stand_in<ForegroundWindow, UnavailableForegroundWindow>(
              WaylandForegroundWindow::open())};
}

// X11, and the X11 applications of a Wayland session when GTK runs through XWayland.
SessionFacilities x11_facilities() {
  return {
      opened_or_stand_in<GlobalShortcuts, UnavailableGlobalShortcuts>(X11GlobalShortcuts::open()),
      opened_or_stand_in<Keyboard, UnavailableKeyboard>(XTestKeyboard::open()),
      std::make_unique<GtkTextClipboard>(),
      opened_or_stand_in<ForegroundWindow, UnavailableForegroundWindow>(
          X11ForegroundWindow::open())};
}

}  // namespace

SessionFacilities open_session_facilities(platform::DisplaySession session) {
  // GTK itself runs natively on a Wayland session (it is there whenever WAYLAND_DISPLAY is set).
  if (session == DisplaySession::kWayland && GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) {
    SessionFacilities facilities = wayland_facilities();
    const bool stand_in =
        dynamic_cast<UnavailableGlobalShortcuts*>(facilities.shortcuts.get()) != nullptr;
    facilities.shortcut_road =
        stand_in ? ShortcutMechanism::kCompositorBinding : ShortcutMechanism::kPortal;
    return facilities;
  }
  return x11_facilities();
}

}  // namespace murmelo::app
