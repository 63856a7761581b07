// Which desktop a session is, from what its environment says and, failing that, its compositor's
// own protocols; and the globals of the test desktop's sway, asked for real.

#include "adapters/wayland/desktop_probe.h"

#include <gtest/gtest.h>

#include "wayland_desktop.h"

namespace murmelo::platform {
namespace {

using Globals = std::set<std::string, std::less<>>;

// Each case passes the desktop name list, a sway-socket flag, a Hyprland flag and a set of
// globals. The name and the flags alone can decide, with empty globals. KWin's set also holds
// wlroots' layer shell and data control, yet it yields kKde, so KDE's own globals outrank
// wlroots'.
TEST(DesktopProbe, CompositorFamily) {
  const Globals kwin{"org_kde_plasma_shell", "org_kde_kwin_server_decoration_manager",
                     "zwlr_layer_shell_v1", "zwlr_data_control_manager_v1", "wl_seat"};
  const Globals mutter{"gtk_shell1", "wl_seat", "xdg_wm_base"};
  // wlroots offers KDE's server-side decorations too.
  const Globals wlroots{"org_kde_kwin_server_decoration_manager", "zwlr_layer_shell_v1", "wl_seat"};
  struct Case {
    const char* what;
    const char* current_desktop;
    bool sway_socket;
    bool hyprland;
    Globals globals;
    Compositor expected;
  } cases[] = {
      {"sway's socket", "", true, false, wlroots, Compositor::kSway},
      {"sway by name", "sway", false, false, {}, Compositor::kSway},
      {"Hyprland's signature", "", false, true, wlroots, Compositor::kHyprland},
      {"Hyprland by name, any case", "hyprland", false, false, {}, Compositor::kHyprland},
      {"Plasma", "KDE", false, false, {}, Compositor::kKde},
      {"GNOME in a list", "ubuntu:GNOME", false, false, {}, Compositor::kGnome},
      {"KWin by its own protocols, wlroots' too", "", false, false, kwin, Compositor::kKde},
      {"mutter by its own protocol", "", false, false, mutter, Compositor::kGnome},
      {"another wlroots compositor", "river", false, false, wlroots, Compositor::kOtherWlroots},
      {"nothing known", "", false, false, {"wl_seat"}, Compositor::kUnknown},
      {"no partial names", "GNOME-Flashback-ish:swayfx", false, false, {}, Compositor::kUnknown},
  };
  // The "no partial names" case shows that only whole list entries count: "GNOME-Flashback-ish"
  // and "swayfx" match neither GNOME nor sway.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(compositor_family(c.current_desktop, c.sway_socket, c.hyprland, c.globals),
              c.expected);
  }
}

TEST(DesktopProbe, SwaysGlobals) {
  SKIP_WITHOUT_WAYLAND();
  // Connects to the test desktop's real sway and collects the names of the globals it advertises.
  const Globals globals = wayland_globals(testing::wayland_socket());
  for (const char* wanted : {"zwp_virtual_keyboard_manager_v1", "zwlr_data_control_manager_v1",
                             "zwlr_foreign_toplevel_manager_v1", "zwlr_layer_shell_v1"}) {
    EXPECT_TRUE(globals.contains(wanted)) << wanted;
  }
  // With no name and both flags false, only the globals decide; sway's set has no sway-only
  // marker, so it comes out as another wlroots compositor.
  EXPECT_EQ(compositor_family("", false, false, globals), Compositor::kOtherWlroots);
  // A socket that cannot be reached gives an empty set rather than an error.
  EXPECT_TRUE(wayland_globals("murmelo-no-such-socket").empty());
}

}  // namespace
}  // namespace murmelo::platform
