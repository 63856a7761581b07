/*
 * Drives WindowsPopupMenu with real key presses under wine and checks three things: which item ids
 * reach its handler, on which thread, and where the menu appeared. Each test goes through the
 * fixture's choose. It starts press_in_menu's helper thread, which waits for the menu window,
 * records its rectangle and sends the keys. Meanwhile this thread shows the menu, then pumps
 * messages until the helper has finished and no menu is visible. The handler set in SetUp appends
 * to chosen and records its thread, so both are read only after choose returns.
 */
#include "adapters/windows/popup_menu_windows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapters/windows/message_loop.h"
#include "adapters/windows/shell_windows.h"

namespace murmelo::platform {
namespace {

using namespace murmelo::testing;

MenuItem item(std::string id, std::string text, std::string accelerator = "", bool enabled = true) {
  MenuItem made;
  made.id = std::move(id);
  made.text = std::move(text);
  made.accelerator = std::move(accelerator);
  made.enabled = enabled;
  return made;
}

// Built once on first call: English with access key E and accelerator 1, a separator, the More
// submenu, a disabled Français with accelerator 2, and Español with 3.
const std::vector<MenuItem>& languages() {
  static const std::vector<MenuItem> items = [] {
    MenuItem separator;
    separator.kind = MenuItem::Kind::kSeparator;
    MenuItem more;
    more.kind = MenuItem::Kind::kSubmenu;
    more.text = "&More";
    more.children = {item("de", "&Deutsch"), item("ja", "日本語")};
    return std::vector<MenuItem>{item("en", "✓ &English", "1"), separator, more,
                                 item("fr", "Français", "2", false), item("es", "Español", "3")};
  }();
  return items;
}

class WindowsPopupMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    menu.set_handler([this](const std::string& id) {
      chosen.push_back(id);
      chosen_on = std::this_thread::get_id();
    });
  }
  // Shows the menu (from `thread`'s side), presses `keys` in it, and waits until it has closed;
  // where it showed.
  RECT choose(const std::vector<WORD>& keys, MenuAnchor anchor = MenuAnchor::kCursor,
              bool from_another_thread = false) {
    // The presser must already be running, because show may hold this thread in the menu's own
    // loop until the menu closes.
    std::future<RECT> pressed = press_in_menu(keys);
    if (from_another_thread) {
      std::thread([&] { EXPECT_TRUE(menu.show(languages(), anchor).ok()); }).join();
    } else {
      EXPECT_TRUE(menu.show(languages(), anchor).ok());
    }
    // Pumping here dispatches what the menu sends to this thread, where the handler is expected to
    // run.
    EXPECT_TRUE(run_messages_until([&] {
      return pressed.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
             shown_menu() == nullptr;
    }));
    // A further 50 ms of messages, so a report arriving just after the menu closed still lands in
    // chosen before the test checks it.
    run_messages_for(std::chrono::milliseconds(50));
    return pressed.get();
  }

  WindowsPopupMenu menu;
  std::vector<std::string> chosen;
  std::thread::id chosen_on;
};

// Separators are passed over, submenus open, "&" marks access keys, an accelerator chooses its
// item alone, and a disabled item is never reported.
TEST_F(WindowsPopupMenuTest, TheChosenItemsIdReachesTheHandler) {
  struct Case {
    const char* name;
    std::vector<WORD> keys;
    std::optional<std::string> chosen;
  };
  // Traced for the submenu case: the first Down selects English, the second skips the separator to
  // More, Right opens it, and Down moves from Deutsch to 日本語. In the disabled case, three Downs
  // reach Français, Return does nothing, and Escape closes the menu.
  for (const Case& c :
       {Case{"first item", {VK_DOWN, VK_RETURN}, "en"},
        Case{"in the submenu", {VK_DOWN, VK_DOWN, VK_RIGHT, VK_DOWN, VK_RETURN}, "ja"},
        Case{"access key", {'M', 'D'}, "de"}, Case{"accelerator", {'3'}, "es"},
        Case{"disabled item", {VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, std::nullopt},
        Case{"disabled item's accelerator", {'2', VK_ESCAPE}, std::nullopt},
        Case{"nothing", {VK_ESCAPE}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    chosen.clear();
    const RECT shown = choose(c.keys);
    EXPECT_LT(shown.left, shown.right) << "no menu showed";
    // With nothing expected, the comparison is against an empty vector, so any report fails.
    EXPECT_EQ(chosen, c.chosen ? std::vector<std::string>{*c.chosen} : std::vector<std::string>{});
  }
}

// The translation menu is asked for from the shortcut's thread; the choice comes on the main
// loop all the same.
TEST_F(WindowsPopupMenuTest, AMenuAskedForFromAnotherThreadReportsOnTheMainLoop) {
  // Here show runs on a temporary thread that is joined before this thread pumps messages.
  choose({VK_DOWN, VK_RETURN}, MenuAnchor::kCursor, true);
  EXPECT_EQ(chosen, std::vector<std::string>{"en"});
  EXPECT_EQ(chosen_on, std::this_thread::get_id());
}

TEST_F(WindowsPopupMenuTest, OpensAtThePointerOrAboveTheIndicator) {
  ASSERT_TRUE(SetCursorPos(120, 90));
  const RECT at_pointer = choose({VK_ESCAPE}, MenuAnchor::kCursor);
  EXPECT_EQ(at_pointer.left, 120);
  EXPECT_EQ(at_pointer.top, 90);

  const RECT above = choose({VK_ESCAPE}, MenuAnchor::kIndicator);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromPoint(POINT{120, 90}, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const double scale = GetDpiForSystem() / 96.0;
  // Centred, its bottom where the indicator's top is (70 + 44 logical pixels up).
  EXPECT_NEAR((above.left + above.right) / 2.0,
              (monitor.rcMonitor.left + monitor.rcMonitor.right) / 2.0, 1);
  // 114 is 70 plus 44 logical pixels, times the DPI scale: at 144 DPI the scale is 1.5, putting
  // the bottom 171 pixels above the monitor's.
  EXPECT_NEAR(above.bottom, monitor.rcMonitor.bottom - 114 * scale, 1);
}

}  // namespace
}  // namespace murmelo::platform
