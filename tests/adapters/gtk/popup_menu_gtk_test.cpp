/*
 * Drives GtkPopupMenu with real key presses. The fixture opens an XTest keyboard and records
 * chosen ids through the menu's handler. Before any key is sent, it turns the main loop until the
 * menu is mapped and holds the grab. translation_items builds a disabled title, two items with
 * digit accelerators, a separator and a submenu of two languages.
 */
#include "adapters/gtk/popup_menu_gtk.h"

#include <gtest/gtest.h>

#include <thread>

#include "adapters/desktop_session.h"
#include "adapters/x11/keyboard_xtest.h"

namespace murmelo::platform {
namespace {

using testing::turn_main_loop_until;

MenuItem item(const std::string& id, const std::string& text, const std::string& accelerator) {
  MenuItem out;
  out.id = id;
  out.text = text;
  out.accelerator = accelerator;
  return out;
}

std::vector<MenuItem> translation_items() {
  MenuItem title = item("title", "Translate into", "");
  title.enabled = false;
  MenuItem separator;
  separator.kind = MenuItem::Kind::kSeparator;
  MenuItem more;
  more.kind = MenuItem::Kind::kSubmenu;
  more.text = "More languages";
  more.children = {item("tr:fr", "Français", ""), item("tr:it", "Italiano", "")};
  // Both the "&" digit in the text and the accelerator field carry 1 and 2. The first test sends a
  // bare 2 and expects tr:de.
  return {title, item("tr:en", "&1   ✓ English", "1"), item("tr:de", "&2      Deutsch", "2"),
          separator, more};
}

class GtkMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard.ok());
    keyboard_ = std::move(keyboard.value());
    menu_ = std::make_unique<GtkPopupMenu>();
    menu_->set_handler([this](const std::string& id) { chosen_.push_back(id); });
  }

  bool wait_until_shown() {
    return turn_main_loop_until([this] {
      GtkWidget* shown = menu_->showing();
      // Keys reach the menu once it holds the keyboard.
      return shown != nullptr && gtk_widget_get_mapped(shown) && gtk_widget_has_grab(shown);
    });
  }
  bool wait_until_closed() {
    return turn_main_loop_until([this] { return menu_->showing() == nullptr; });
  }

  std::unique_ptr<XTestKeyboard> keyboard_;
  std::unique_ptr<GtkPopupMenu> menu_;
  std::vector<std::string> chosen_;
};

TEST_F(GtkMenu, ADigitChoosesItsItem) {
  // Asked for from a worker, as the shortcut's handling does.
  std::thread([this] {
    ASSERT_TRUE(menu_->show(translation_items(), MenuAnchor::kCursor).ok());
  }).join();
  ASSERT_TRUE(wait_until_shown());
  ASSERT_TRUE(keyboard_->send_combo({kNoModifier, "2"}).ok());
  ASSERT_TRUE(turn_main_loop_until([this] { return !chosen_.empty(); }));
  EXPECT_EQ(chosen_, std::vector<std::string>{"tr:de"});
  // Choosing an item also closes the menu.
  EXPECT_TRUE(wait_until_closed());
}

TEST_F(GtkMenu, EscapeClosesItWithoutAChoice) {
  ASSERT_TRUE(menu_->show(translation_items(), MenuAnchor::kCursor).ok());
  ASSERT_TRUE(wait_until_shown());
  ASSERT_TRUE(keyboard_->send_combo({kNoModifier, "Escape"}).ok());
  ASSERT_TRUE(wait_until_closed());
  // A choice would have come with the closing.
  turn_main_loop_until([] { return !g_main_context_pending(nullptr); });
  EXPECT_TRUE(chosen_.empty());

  // An empty item list is refused.
  EXPECT_FALSE(menu_->show({}, MenuAnchor::kCursor).ok());
}

}  // namespace
}  // namespace murmelo::platform
