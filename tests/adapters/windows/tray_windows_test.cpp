#include "adapters/windows/tray_windows.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <optional>
#include <string>
#include <vector>

#include "adapters/windows/message_loop.h"
#include "adapters/windows/shell_windows.h"

namespace murmelo::platform {
namespace {

using namespace murmelo::testing;

bool ready(const std::future<RECT>& keys) {
  return keys.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

class WindowsTrayTest : public ::testing::Test {
 protected:
  // Shows the tray and finds its icon among those wine's shell shows.
  void SetUp() override {
    const std::set<HWND> before = shown_notify_icons();
    TrayConfig config;
    config.id = "app.murmelo.Murmelo";
    config.title = "Murmelo";
    config.tooltip = "Murmelo — ready";
    config.menu = {
        {"show", "Show & hide", true}, {"pause", "Pause", false}, {"quit", "Quit", true}};
    config.on_activate = [this] { ++activated; };
    config.on_menu = [this](const std::string& id) { chosen.push_back(id); };
    ASSERT_TRUE(tray.create(config).ok());
    EXPECT_TRUE(tray.speaks_version_4());
    ASSERT_TRUE(run_messages_until([&] { return new_notify_icons(before).size() == 1; }));
    icon = new_notify_icons(before).front();
    // Wine's tray window appears with the first icon, and the X server may map it a moment after
    // wine shows it: clicks until one lands, so that every click of the test does.
    ASSERT_TRUE(run_messages_until([&] {
      if (activated > 0) return true;
      click(icon);
      run_messages_for(std::chrono::milliseconds(200));
      return activated > 0;
    }));
    run_messages_for(std::chrono::milliseconds(200));
    activated = 0;
  }

  WindowsTray tray;
  HWND icon = nullptr;
  int activated = 0;
  std::vector<std::string> chosen;
};

TEST_F(WindowsTrayTest, ALeftClickOnTheIconActivates) {
  click(icon);
  EXPECT_TRUE(run_messages_until([&] { return activated == 1; }));
  EXPECT_TRUE(chosen.empty());
}

// The right click opens the menu where the icon is; an enabled item chosen with the keys reaches
// the handler, a disabled one never does.
TEST_F(WindowsTrayTest, TheMenuReportsEnabledItemsChosen) {
  struct Case {
    std::vector<WORD> keys;
    std::vector<std::string> chosen;
  };
  for (const Case& c :
       {Case{{VK_DOWN, VK_RETURN}, {"show"}}, Case{{VK_DOWN, VK_DOWN, VK_RETURN, VK_ESCAPE}, {}},
        Case{{VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, {"quit"}}}) {
    SCOPED_TRACE(c.keys.size());
    chosen.clear();
    std::future<RECT> keys = press_in_menu(c.keys);
    click(icon, true);
    ASSERT_TRUE(run_messages_until([&] { return ready(keys) && shown_menu() == nullptr; }));
    const RECT menu = keys.get();
    EXPECT_LT(menu.left, menu.right) << "no menu showed";
    run_messages_for(std::chrono::milliseconds(50));
    EXPECT_EQ(chosen, c.chosen);
  }
  EXPECT_EQ(activated, 0);
}

// A shell that starts again broadcasts "TaskbarCreated" to the top-level windows, having lost
// every icon: ours comes back.
TEST_F(WindowsTrayTest, TheIconComesBackWhenTheShellStartsAgain) {
  NOTIFYICONDATAW forgotten{};
  forgotten.cbSize = sizeof forgotten;
  forgotten.hWnd = tray.window();
  forgotten.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &forgotten));
  ASSERT_TRUE(run_messages_until([&] { return !IsWindowVisible(icon) || !IsWindow(icon); }));
  const std::set<HWND> before = shown_notify_icons();
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  ASSERT_TRUE(run_messages_until([&] { return new_notify_icons(before).size() == 1; }));
  click(new_notify_icons(before).front());
  EXPECT_TRUE(run_messages_until([&] { return activated == 1; }));
}

}  // namespace
}  // namespace murmelo::platform
