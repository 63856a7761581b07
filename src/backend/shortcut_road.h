#pragma once

// How the dictation shortcut reaches the program, and, where the compositor keeps the keys to
// itself, the key bindings that run `murmeloctl dictate` in its stead: the Settings page shows
// them in place of the shortcut field, and `murmeloctl doctor` prints them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "platform/desktop_mechanisms.h"
#include "store/settings.h"

namespace murmelo::backend {

struct ShortcutRoad {
  platform::ShortcutMechanism mechanism = platform::ShortcutMechanism::kX11Grab;
  platform::Compositor compositor = platform::Compositor::kUnknown;
  std::string murmeloctl = "murmeloctl";  // the command a binding runs
};

// murmeloctl in `folder` (the program's own) as an absolute path, quoted for a shell when it needs
// it; plain "murmeloctl", found on PATH, when it is not there.
std::string murmeloctl_command(const std::filesystem::path& folder);

// "sway", "hyprland", "kde", "gnome", "other": how the pages and the doctor tell them apart.
std::string_view compositor_key(platform::Compositor compositor);

// The bindings of `shortcut` (an accelerator such as "Ctrl+Alt+D") for the compositor: sway's
// bindsym and Hyprland's bind lines, a press that starts and a release that stops in hold-to-talk
// mode, one toggle otherwise; for the others the commands to bind, the toggle alone where the
// desktop's shortcuts act on the press only (GNOME, KDE). A shortcut that does not parse is F9.
std::vector<std::string> binding_lines(platform::Compositor compositor, std::string_view murmeloctl,
                                       std::string_view shortcut, bool hold_to_talk);

// get_state's `shortcutRoad`: {"binding": false} while the program takes the shortcut itself, else
// {"binding": true, "compositor": compositor_key, "hold": bool, "lines": binding_lines}.
json shortcut_road_state(const ShortcutRoad& road, const store::Settings& settings);

}  // namespace murmelo::backend
