// The shortcut and keyboard portals of a real KDE Plasma desktop: KWin on Wayland with
// xdg-desktop-portal and its KDE backend, which scripts/try-kde.sh starts (KWin is too heavy for
// the usual test desktop). Skipped unless MURMELO_TEST_KDE_DISPLAY names KWin's socket; the
// session bus is then the one the portals run on.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "adapters/desktop_session.h"
#include "adapters/freedesktop/global_shortcuts_portal.h"
#include "adapters/freedesktop/keyboard_remote_desktop_portal.h"
#include "adapters/wayland/wayland_desktop.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using testing::turn_main_loop_until;
using testing::WaylandTarget;

std::string kde_socket() {
  const char* socket = std::getenv("MURMELO_TEST_KDE_DISPLAY");
  return socket != nullptr ? socket : "";
}

#define SKIP_WITHOUT_KDE()                                                       \
  do {                                                                           \
    if (kde_socket().empty()) GTEST_SKIP() << "needs KWin (scripts/try-kde.sh)"; \
  } while (false)

std::unique_ptr<PortalKeyboard> started_keyboard() {
  auto opened = PortalKeyboard::open();
  EXPECT_TRUE(opened.ok()) << opened.error();
  if (!opened.ok()) return nullptr;
  std::unique_ptr<PortalKeyboard> keyboard = std::move(opened).value();
  EXPECT_TRUE(turn_main_loop_until([&] { return keyboard->ready(); }, std::chrono::seconds(10)));
  return keyboard;
}

std::string on_kde(const std::string& command) {
  const std::string line = "WAYLAND_DISPLAY='" + kde_socket() + "' " + command;
  std::string out;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

struct Event {
  KeyCombo combo;
  KeyState state;
  Clock::time_point at;
};

// Holds the combination down with the portal's keyboard, as a user's fingers would.
Status hold(PortalKeyboard& keyboard, const KeyCombo& combo, bool down) {
  std::vector<std::string> keys;
  for (const auto& [flag, name] : {std::pair{kControl, "Control"}, std::pair{kShift, "Shift"},
                                   std::pair{kAlt, "Alt"}, std::pair{kSuper, "Super"}}) {
    if (combo.modifiers & flag) keys.push_back(name);
  }
  keys.push_back(combo.key);
  if (!down) std::reverse(keys.begin(), keys.end());
  for (const std::string& key : keys) {
    MURMELO_TRY(down ? keyboard.press_key(key) : keyboard.release_key(key));
  }
  return {};
}

// Types into the window until a key arrives: KWin gives the new window the focus once it shows.
std::string first_keys(PortalKeyboard& keyboard, const WaylandTarget& target) {
  for (int tries = 0; tries < 30 && target.text().empty(); ++tries) {
    EXPECT_TRUE(keyboard.send_combo({kNoModifier, "H"}).ok());
    turn_main_loop_until([&] { return !target.text().empty(); }, std::chrono::milliseconds(300));
  }
  return target.text();
}

TEST(DesktopPortalsOnKde, ShortcutsGoDownAndUpWithTheirKeys) {
  SKIP_WITHOUT_KDE();
  auto opened = PortalGlobalShortcuts::open();
  ASSERT_TRUE(opened.ok()) << opened.error();
  PortalGlobalShortcuts& shortcuts = *opened.value();
  std::vector<Event> events;
  shortcuts.set_handler([&](const KeyCombo& combo, KeyState state) {
    events.push_back({combo, state, Clock::now()});
  });
  auto keyboard = started_keyboard();
  ASSERT_NE(keyboard, nullptr);

  const Status caps_lock = shortcuts.register_combo({kNoModifier, "CapsLock"});
  ASSERT_FALSE(caps_lock.ok());
  EXPECT_NE(caps_lock.error().find("Caps Lock would stay locked"), std::string::npos);

  const KeyCombo combos[] = {{kControl | kAlt, "Space"}, {kNoModifier, "F9"}, {kSuper | kAlt, "M"}};
  for (const KeyCombo& combo : combos) ASSERT_TRUE(shortcuts.register_combo(combo).ok());

  // Escape joins later, as it does while a dictation runs: the others must keep working.
  std::vector<KeyCombo> tried(std::begin(combos), std::end(combos));
  tried.push_back({kNoModifier, "Escape"});
  for (const KeyCombo& combo : tried) {
    if (combo.key == "Escape") {
      ASSERT_TRUE(shortcuts.register_combo(combo).ok());
    }
    SCOPED_TRACE(combo.key);
    // The desktop binds the keys once the portal session exists: press until it does.
    bool activated = false;
    Clock::time_point pressed_at;
    for (int tries = 0; tries < 20 && !activated; ++tries) {
      events.clear();
      pressed_at = Clock::now();
      ASSERT_TRUE(hold(*keyboard, combo, true).ok());
      activated =
          turn_main_loop_until([&] { return !events.empty(); }, std::chrono::milliseconds(500));
      ASSERT_TRUE(hold(*keyboard, combo, false).ok());
    }
    ASSERT_TRUE(activated) << "no Activated for " << combo.key;
    ASSERT_TRUE(turn_main_loop_until([&] { return events.size() >= 2; }));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].combo, combo);
    EXPECT_EQ(events[0].state, KeyState::kPressed);
    EXPECT_EQ(events[1].combo, combo);
    EXPECT_EQ(events[1].state, KeyState::kReleased);
    std::cout
        << "shortcut " << combo.key << ": Activated "
        << std::chrono::duration_cast<std::chrono::milliseconds>(events[0].at - pressed_at).count()
        << " ms after the press\n";
  }

  // Gone from the set, gone from the desktop.
  ASSERT_TRUE(shortcuts.unregister_combo({kNoModifier, "F9"}).ok());
  ASSERT_FALSE(shortcuts.is_registered({kNoModifier, "F9"}));
  turn_main_loop_until([] { return false; }, std::chrono::seconds(1));
  events.clear();
  ASSERT_TRUE(keyboard->send_combo({kNoModifier, "F9"}).ok());
  ASSERT_TRUE(keyboard->send_combo({kControl | kAlt, "Space"}).ok());
  ASSERT_TRUE(turn_main_loop_until([&] { return events.size() >= 2; }));
  turn_main_loop_until([] { return false; }, std::chrono::milliseconds(300));
  for (const Event& event : events) EXPECT_EQ(event.combo.key, "Space");
}

TEST(DesktopPortalsOnKde, KeyboardTypesAndPastesIntoAWaylandWindow) {
  SKIP_WITHOUT_KDE();
  testing::TempDir dir;
  WaylandTarget target(dir.path() / "typed.txt", kde_socket());
  ASSERT_TRUE(target.spawned());
  auto keyboard = started_keyboard();
  ASSERT_NE(keyboard, nullptr);

  std::string typed = first_keys(*keyboard, target);
  ASSERT_FALSE(typed.empty()) << "no key reached the window";
  ASSERT_TRUE(keyboard->send_combo({kShift, "I"}).ok());
  typed += "I";
  EXPECT_EQ(target.wait_for_text(typed), typed);

  // The delivery's paste: Control held around a V, the text on the clipboard of another client.
  on_kde("wl-copy -- 'pasted words' </dev/null >/dev/null 2>&1");
  ASSERT_TRUE(turn_main_loop_until([] { return on_kde("wl-paste -n") == "pasted words"; }));
  ASSERT_TRUE(keyboard->press_key("Control").ok());
  ASSERT_TRUE(keyboard->send_combo({kNoModifier, "V"}).ok());
  ASSERT_TRUE(keyboard->release_key("Control").ok());
  typed += "pasted words";
  EXPECT_EQ(target.wait_for_text(typed), typed);

  // Control is up again.
  ASSERT_TRUE(keyboard->send_combo({kNoModifier, "X"}).ok());
  EXPECT_EQ(target.wait_for_text(typed + "x"), typed + "x");
}

TEST(DesktopPortalsOnKde, KeysOfAShortcutGivenUpReachApplicationsAgain) {
  SKIP_WITHOUT_KDE();
  testing::TempDir dir;
  WaylandTarget target(dir.path() / "typed.txt", kde_socket());
  ASSERT_TRUE(target.spawned());
  auto keyboard = started_keyboard();
  ASSERT_NE(keyboard, nullptr);
  std::string typed = first_keys(*keyboard, target);
  ASSERT_FALSE(typed.empty()) << "no key reached the window";

  const KeyCombo given_up{kShift, "Z"};
  const KeyCombo kept{kControl | kAlt, "Space"};
  auto opened = PortalGlobalShortcuts::open();
  ASSERT_TRUE(opened.ok()) << opened.error();
  int presses = 0;
  opened.value()->set_handler([&](const KeyCombo& combo, KeyState state) {
    if (combo == given_up && state == KeyState::kPressed) ++presses;
  });
  ASSERT_TRUE(opened.value()->register_combo(kept).ok());
  ASSERT_TRUE(opened.value()->register_combo(given_up).ok());
  for (int tries = 0; tries < 20 && presses == 0; ++tries) {
    ASSERT_TRUE(keyboard->send_combo(given_up).ok());
    turn_main_loop_until([&] { return presses > 0; }, std::chrono::milliseconds(500));
  }
  ASSERT_GT(presses, 0);
  // Bound, the desktop keeps the keys from the window (tries before that typed a Z or two).
  typed = target.text();
  ASSERT_TRUE(keyboard->send_combo(given_up).ok());
  ASSERT_TRUE(turn_main_loop_until([&] { return presses > 1; }));
  EXPECT_EQ(target.text(), typed);

  ASSERT_TRUE(opened.value()->unregister_combo(given_up).ok());
  // The session is replaced in the background: type until the window has the keys again.
  bool reached = false;
  for (int tries = 0; tries < 20 && !reached; ++tries) {
    ASSERT_TRUE(keyboard->send_combo(given_up).ok());
    reached = turn_main_loop_until([&] { return target.text() != typed; },
                                   std::chrono::milliseconds(500));
  }
  EXPECT_TRUE(reached) << "the desktop still takes Shift+Z";
}

}  // namespace
}  // namespace murmelo::platform
