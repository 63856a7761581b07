// The key bindings the Settings page and the doctor hand a user whose compositor keeps the keys.

#include "backend/shortcut_road.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace murmelo::backend {
namespace {

using platform::Compositor;
using testing::TempDir;
using testing::write_file;

// Each case gives a compositor, a shortcut in the settings' own format, whether the key is held,
// and the expected lines. Holding gives a start line plus a stop line that fires on release, while
// a single press gives one toggle line. Sway renames keys (Super to Mod4, PageDown to Next), and
// Hyprland lowercases letter keys. GNOME and KDE get only the toggle command even when hold is
// asked. Other wlroots compositors get the two bare commands with no binding syntax.
TEST(ShortcutRoad, BindingLinesForEachCompositor) {
  struct Case {
    Compositor compositor;
    const char* shortcut;
    bool hold;
    std::vector<std::string> lines;
  } cases[] = {
      // The compositor would lock Caps Lock at every press: the program's own fallback instead.
      {Compositor::kSway,
       "CapsLock",
       true,
       {"bindsym --no-repeat Ctrl+Shift+space exec ctl dictate start",
        "bindsym --release Ctrl+Shift+space exec ctl dictate stop"}},
      {Compositor::kHyprland,
       "CapsLock",
       false,
       {"bind = CTRL SHIFT, space, exec, ctl dictate toggle"}},
      {Compositor::kSway,
       "CommandOrControl+Shift+Space",
       false,
       {"bindsym Ctrl+Shift+space exec ctl dictate toggle"}},
      {Compositor::kSway,
       "Super+Alt+PageDown",
       true,
       {"bindsym --no-repeat Mod4+Alt+Next exec ctl dictate start",
        "bindsym --release Mod4+Alt+Next exec ctl dictate stop"}},
      {Compositor::kHyprland,
       "F9",
       true,
       {"bind = , F9, exec, ctl dictate start", "bindr = , F9, exec, ctl dictate stop"}},
      {Compositor::kHyprland,
       "Ctrl+Alt+D",
       false,
       {"bind = CTRL ALT, d, exec, ctl dictate toggle"}},
      {Compositor::kGnome, "CapsLock", true, {"ctl dictate toggle"}},
      {Compositor::kKde, "CapsLock", true, {"ctl dictate toggle"}},
      {Compositor::kOtherWlroots, "CapsLock", true, {"ctl dictate start", "ctl dictate stop"}},
      {Compositor::kUnknown, "CapsLock", false, {"ctl dictate toggle"}},
      // What does not parse falls back to a key every keyboard has.
      {Compositor::kSway, "Ctrl+", false, {"bindsym F9 exec ctl dictate toggle"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(compositor_key(c.compositor)) + " " + c.shortcut);
    // "ctl" is the command written in front of "dictate" in every expected line.
    EXPECT_EQ(binding_lines(c.compositor, "ctl", c.shortcut, c.hold), c.lines);
  }
}

// The key bindings of Linux compositors, read by a POSIX shell.
#if !defined(_WIN32)
TEST(ShortcutRoad, MurmeloctlBesideTheProgramByItsPathQuotedForTheShell) {
  // One folder has an ordinary path. The other contains a space and an apostrophe, which the shell
  // would otherwise split or treat as a quote.
  TempDir plain;
  TempDir spaced;
  const std::filesystem::path odd = spaced / "my tools' place";
  std::filesystem::create_directories(odd);
  write_file(plain / "murmeloctl", "");
  write_file(odd / "murmeloctl", "");
  // When no quoting is needed, the full path is returned as it is.
  EXPECT_EQ(murmeloctl_command(plain.path()), (plain / "murmeloctl").string());
  // The path is wrapped in single quotes, and each apostrophe inside is written as '\'' (close the
  // quote, an escaped apostrophe, reopen the quote).
  EXPECT_EQ(murmeloctl_command(odd),
            "'" + spaced.path().string() + "/my tools'\\'' place/murmeloctl'");
  // A folder without murmeloctl in it gives the bare name, which the shell then looks up on its
  // search path.
  EXPECT_EQ(murmeloctl_command(spaced.path()), "murmeloctl");
}
#endif

// An X11 grab and the portal need no binding from the user, so the page state is only binding
// false.
TEST(ShortcutRoad, StateForThePage) {
  store::Settings settings;
  settings.shortcut = "F8";
  EXPECT_EQ(shortcut_road_state({platform::ShortcutMechanism::kX11Grab}, settings),
            json({{"binding", false}}));
  EXPECT_EQ(shortcut_road_state({platform::ShortcutMechanism::kPortal}, settings),
            json({{"binding", false}}));
  // The third field is the murmeloctl command put into the lines. Hold comes out true because only
  // the shortcut was changed from the default settings.
  EXPECT_EQ(shortcut_road_state({platform::ShortcutMechanism::kCompositorBinding,
                                 Compositor::kHyprland, "/opt/murmelo/murmeloctl"},
                                settings),
            json::parse(R"({"binding": true, "compositor": "hyprland", "hold": true, "lines": [
              "bind = , F8, exec, /opt/murmelo/murmeloctl dictate start",
              "bindr = , F8, exec, /opt/murmelo/murmeloctl dictate stop"]})"));
}

}  // namespace
}  // namespace murmelo::backend
