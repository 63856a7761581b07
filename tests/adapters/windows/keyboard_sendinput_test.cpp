#include "adapters/windows/keyboard_sendinput.h"

#include <gtest/gtest.h>

#include <thread>

#include "message_loop.h"
#include "test_window.h"

namespace murmelo::platform {
namespace {

using testing::TestWindow;
using testing::user_key;

constexpr wchar_t kCtrlV = 0x16;  // the character Ctrl+V types

bool down(int virtual_key) {
  return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

// The paste of the program's delivery: Control held around a V.
void paste(Keyboard& keyboard) {
  ASSERT_TRUE(keyboard.press_key("Control").ok());
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "V"}).ok());
  ASSERT_TRUE(keyboard.release_key("Control").ok());
}

TEST(SendInputKeyboard, KeysAndCombinationsReachTheFocusedWindow) {
  TestWindow target;
  ASSERT_TRUE(target.focused());
  SendInputKeyboard keyboard;
  for (const KeyCombo& combo :
       {KeyCombo{kNoModifier, "H"}, KeyCombo{kNoModifier, "I"}, KeyCombo{kShift, "1"},
        KeyCombo{kNoModifier, "Space"}, KeyCombo{kShift, "A"}, KeyCombo{kNoModifier, "Comma"}}) {
    ASSERT_TRUE(keyboard.send_combo(combo).ok()) << combo.key;
  }
  EXPECT_EQ(target.wait_for_text(L"hi! A,"), L"hi! A,");
  // The arrows are extended keys: sent without that flag, they would be the number pad's.
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "Left"}).ok());
  ASSERT_TRUE(target.wait_for_key(VK_LEFT));
  EXPECT_TRUE(target.pressed_extended(VK_LEFT));

  target.clear();
  ASSERT_TRUE(keyboard.send_combo({kControl, "V"}).ok());
  paste(keyboard);
  EXPECT_EQ(target.wait_for_text({kCtrlV, kCtrlV}), std::wstring({kCtrlV, kCtrlV}));
  EXPECT_FALSE(down(VK_CONTROL));
  EXPECT_FALSE(down(VK_SHIFT));

  EXPECT_EQ(keyboard.send_combo({kNoModifier, "Hyper"}).error(), "\"Hyper\" is not a key.");
}

TEST(SendInputKeyboard, ModifiersTheUserStillHoldsDoNotSpoilThePaste) {
  TestWindow target;
  ASSERT_TRUE(target.focused());
  SendInputKeyboard keyboard;
  EXPECT_FALSE(keyboard.any_key_held());
  // Still held from a Ctrl+Alt shortcut.
  user_key(VK_LCONTROL, true);
  user_key(VK_LMENU, true);
  testing::run_messages_until([] { return down(VK_LMENU); });
  EXPECT_TRUE(keyboard.any_key_held());

  paste(keyboard);
  EXPECT_EQ(target.wait_for_text({kCtrlV}), std::wstring({kCtrlV}));
  EXPECT_FALSE(down(VK_MENU));
  EXPECT_FALSE(down(VK_CONTROL));
  EXPECT_FALSE(keyboard.any_key_held());

  // Alt alone, still held from an Alt shortcut, let go of with nothing since its press, would have
  // put the window in its menu, and the key would have gone there.
  target.clear();
  user_key(VK_LMENU, true);
  testing::run_messages_until([] { return down(VK_LMENU); });
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "B"}).ok());
  EXPECT_EQ(target.wait_for_text(L"b"), L"b");
  EXPECT_FALSE(down(VK_MENU));
  EXPECT_FALSE(target.menu_keyed());
}

TEST(SendInputKeyboard, KeysItHoldsItselfAreNotTheUsers) {
  TestWindow target;
  SendInputKeyboard keyboard;
  ASSERT_TRUE(keyboard.press_key("Shift").ok());
  EXPECT_TRUE(down(VK_LSHIFT));
  EXPECT_FALSE(keyboard.any_key_held());
  user_key('Q', true);
  EXPECT_TRUE(keyboard.any_key_held());
  user_key('Q', false);
  EXPECT_EQ(target.wait_for_text(L"Q"), L"Q");
  ASSERT_TRUE(keyboard.release_key("Shift").ok());
  EXPECT_FALSE(down(VK_LSHIFT));
}

TEST(SendInputKeyboard, CapsLockIsReadAndClicked) {
  TestWindow target;
  ASSERT_TRUE(target.focused());
  SendInputKeyboard keyboard;
  ASSERT_FALSE(keyboard.caps_lock_on());
  ASSERT_TRUE(keyboard.click_caps_lock().ok());
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "A"}).ok());
  EXPECT_EQ(target.wait_for_text(L"A"), L"A");
  EXPECT_TRUE(keyboard.caps_lock_on());
  ASSERT_TRUE(keyboard.click_caps_lock().ok());
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "A"}).ok());
  EXPECT_EQ(target.wait_for_text(L"Aa"), L"Aa");
  EXPECT_FALSE(keyboard.caps_lock_on());
}

// The program asks from its worker threads, which read no key messages of their own.
TEST(SendInputKeyboard, CapsLockIsReadFromAThreadThatSeesNoKeys) {
  if (testing::under_wine()) {
    GTEST_SKIP() << "wine keeps a thread's key state as its own messages left it, and a thread "
                    "without key messages always reads Caps Lock as off";
  }
  TestWindow target;
  SendInputKeyboard keyboard;
  ASSERT_TRUE(keyboard.click_caps_lock().ok());
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "A"}).ok());
  EXPECT_EQ(target.wait_for_text(L"A"), L"A");
  bool on = false;
  std::thread([&] { on = keyboard.caps_lock_on(); }).join();
  EXPECT_TRUE(on);
  ASSERT_TRUE(keyboard.click_caps_lock().ok());
  ASSERT_TRUE(keyboard.send_combo({kNoModifier, "A"}).ok());
  EXPECT_EQ(target.wait_for_text(L"Aa"), L"Aa");
  std::thread([&] { on = keyboard.caps_lock_on(); }).join();
  EXPECT_FALSE(on);
}

}  // namespace
}  // namespace murmelo::platform
