#include "adapters/wayland/desktop_probe.h"

#include <wayland-client.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>

#include "adapters/freedesktop/session_bus_offers.h"

namespace murmelo::platform {
namespace {

using Globals = std::set<std::string, std::less<>>;

void on_global(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
  static_cast<Globals*>(data)->insert(interface);
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kListener{on_global, on_global_remove};

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool lists(std::string_view current_desktop, std::string_view wanted) {
  while (!current_desktop.empty()) {
    const std::size_t colon = current_desktop.find(':');
    const std::string_view item = current_desktop.substr(0, colon);
    if (item.size() == wanted.size() &&
        std::equal(item.begin(), item.end(), wanted.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
    if (colon == std::string_view::npos) break;
    current_desktop.remove_prefix(colon + 1);
  }
  return false;
}

bool any_starts_with(const Globals& globals, std::string_view prefix) {
  const auto first = globals.lower_bound(prefix);
  return first != globals.end() && first->starts_with(prefix);
}

Compositor family_of(const Globals& globals) {
  return compositor_family(environment("XDG_CURRENT_DESKTOP"), !environment("SWAYSOCK").empty(),
                           !environment("HYPRLAND_INSTANCE_SIGNATURE").empty(), globals);
}

DesktopMechanisms x11_mechanisms(const SessionBusOffers& bus) {
  DesktopMechanisms offered;
  offered.session = DisplaySession::kX11;
  offered.compositor = family_of({});
  offered.shortcut = ShortcutMechanism::kX11Grab;
  offered.keystroke = KeystrokeMechanism::kXTest;
  offered.clipboard = ClipboardMechanism::kX11Selection;
  offered.focus = FocusMechanism::kX11ActiveWindow;
  offered.indicator = IndicatorMechanism::kX11KeepAbove;
  offered.tray =
      bus.status_notifier_watcher ? TrayMechanism::kStatusNotifier : TrayMechanism::kXEmbed;
  return offered;
}

DesktopMechanisms wayland_mechanisms(const SessionBusOffers& bus) {
  const Globals globals = wayland_globals();
  DesktopMechanisms offered;
  offered.session = DisplaySession::kWayland;
  offered.compositor = family_of(globals);
  offered.shortcut = bus.global_shortcuts_portal ? ShortcutMechanism::kPortal
                                                 : ShortcutMechanism::kCompositorBinding;
  if (globals.contains("zwp_virtual_keyboard_manager_v1")) {
    offered.keystroke = KeystrokeMechanism::kVirtualKeyboard;
  } else if (bus.remote_desktop_portal) {
    offered.keystroke = KeystrokeMechanism::kRemoteDesktopPortal;
  }
  if (globals.contains("zwlr_data_control_manager_v1")) {
    offered.clipboard = ClipboardMechanism::kDataControl;
  }
  if (globals.contains("zwlr_foreign_toplevel_manager_v1")) {
    offered.focus = FocusMechanism::kForeignToplevel;
  }
  if (globals.contains("zwlr_layer_shell_v1")) offered.indicator = IndicatorMechanism::kLayerShell;
  if (bus.status_notifier_watcher) offered.tray = TrayMechanism::kStatusNotifier;
  return offered;
}

}  // namespace

Globals wayland_globals(const std::string& socket) {
  Globals globals;
  wl_display* display = wl_display_connect(socket.empty() ? nullptr : socket.c_str());
  if (display == nullptr) return globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kListener, &globals);
  if (wl_display_roundtrip(display) < 0) globals.clear();
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  return globals;
}

Compositor compositor_family(std::string_view current_desktop, bool sway_socket,
                             bool hyprland_signature, const Globals& globals) {
  if (hyprland_signature || lists(current_desktop, "Hyprland")) return Compositor::kHyprland;
  if (sway_socket || lists(current_desktop, "sway")) return Compositor::kSway;
  if (lists(current_desktop, "KDE")) return Compositor::kKde;
  if (lists(current_desktop, "GNOME")) return Compositor::kGnome;
  // KWin offers some of wlroots' protocols, and wlroots some of KDE's (the server-side
  // decorations), so only Plasma's own tell KWin.
  if (any_starts_with(globals, "org_kde_plasma_")) return Compositor::kKde;
  if (globals.contains("gtk_shell1")) return Compositor::kGnome;
  if (any_starts_with(globals, "zwlr_")) return Compositor::kOtherWlroots;
  return Compositor::kUnknown;
}

Compositor detect_compositor() {
  return family_of(display_session() == DisplaySession::kWayland ? wayland_globals() : Globals{});
}

DesktopMechanisms probe_desktop_mechanisms() {
  const SessionBusOffers bus = probe_session_bus();
  switch (display_session()) {
    case DisplaySession::kX11:
      return x11_mechanisms(bus);
    case DisplaySession::kWayland:
      return wayland_mechanisms(bus);
    case DisplaySession::kWindows:
    case DisplaySession::kNone:
      break;
  }
  return {};
}

}  // namespace murmelo::platform
