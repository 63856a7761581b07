#pragma once

// The probe of the session behind platform::probe_desktop_mechanisms(): the compositor's globals,
// the session bus's offers and the environment, and the desktop's family that they point to.

#include <set>
#include <string>
#include <string_view>

#include "platform/desktop_mechanisms.h"

namespace murmelo::platform {

// The interfaces the compositor at `socket` (empty: that of $WAYLAND_DISPLAY) offers; empty when
// none answers.
std::set<std::string, std::less<>> wayland_globals(const std::string& socket = {});

// The family of the desktop this process runs in (the environment and the globals of the
// compositor at $WAYLAND_DISPLAY), without asking the session bus.
Compositor detect_compositor();

// The family from $XDG_CURRENT_DESKTOP (`current_desktop`, a list split at ':'), the sockets
// sway and Hyprland announce in the environment, and, where those say nothing, the compositor's
// own protocols.
Compositor compositor_family(std::string_view current_desktop, bool sway_socket,
                             bool hyprland_signature,
                             const std::set<std::string, std::less<>>& globals);

}  // namespace murmelo::platform
