#include "adapters/wayland/virtual_keyboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "adapters/wayland/wayland_desktop.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::WaylandTarget;

const KeyCombo kV{kNoModifier, "V"};

// Keys typed and pasted into a native Wayland GTK window on the test desktop's sway.
TEST(WaylandVirtualKeyboard, TypesAndPastesIntoTheFocusedWaylandWindow) {
  SKIP_WITHOUT_WAYLAND();
  testing::TempDir dir;
  WaylandTarget target(dir.path() / "typed.txt");
  ASSERT_TRUE(target.focused_on_sway()) << "the target window never had the focus";

  auto opened = WaylandVirtualKeyboard::open(testing::wayland_socket());
  ASSERT_TRUE(opened.ok()) << opened.error();
  WaylandVirtualKeyboard& keyboard = *opened.value();
  // The test desktop has no keyboard but this one: its compositor gives the focused window the
  // keyboard only once a keyboard exists, and keys sent before the window took it in are lost (on
  // a desktop with a keyboard of its own, the window has it already). Type until one arrives.
  std::string typed;
  for (int tries = 0; tries < 20 && typed.empty(); ++tries) {
    ASSERT_TRUE(keyboard.send_combo({kNoModifier, "H"}).ok());
    testing::wait_until([&] { return !target.text().empty(); }, std::chrono::milliseconds(300));
    typed = target.text();
  }
  ASSERT_FALSE(typed.empty());

  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "I"}).ok());
  EXPECT_EQ(target.wait_for_text(typed + "i"), typed + "i");
  ASSERT_TRUE(keyboard.send_combo({kShift, "H"}).ok());
  typed += "iH";
  EXPECT_EQ(target.wait_for_text(typed), typed);

  // The paste of the program's delivery: Control held around a V.
  ASSERT_TRUE(testing::set_wayland_clipboard("pasted words"));
  ASSERT_TRUE(keyboard.press_key("Control").ok());
  ASSERT_TRUE(keyboard.send_combo(kV).ok());
  ASSERT_TRUE(keyboard.release_key("Control").ok());
  typed += "pasted words";
  EXPECT_EQ(target.wait_for_text(typed), typed);

  // Control is up again: a plain key types its letter.
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "X"}).ok());
  EXPECT_EQ(target.wait_for_text(typed + "x"), typed + "x");
}

TEST(WaylandVirtualKeyboard, RefusesWhatIsNoKeyAndAMissingCompositor) {
  SKIP_WITHOUT_WAYLAND();
  auto opened = WaylandVirtualKeyboard::open(testing::wayland_socket());
  ASSERT_TRUE(opened.ok()) << opened.error();
  const Status unknown = opened.value()->send_combo({kControl, "NoSuchKey"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "\"NoSuchKey\" is not a key.");

  const auto nowhere = WaylandVirtualKeyboard::open("/nonexistent/wayland-9");
  ASSERT_FALSE(nowhere.ok());
  EXPECT_NE(nowhere.error().find("none answers"), std::string::npos) << nowhere.error();
}

}  // namespace
}  // namespace murmelo::platform
