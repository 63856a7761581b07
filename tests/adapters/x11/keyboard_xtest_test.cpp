/*
 * Drives the XTest keyboard against a focused test window and checks what arrives: plain keys and
 * combinations, a Control-held paste from the GTK clipboard while another client still holds
 * modifiers, and typing under layouts without Latin letters. SetUp opens the keyboard and a
 * separate display connection that is used only to inspect state: the keymap of pressed keys and
 * the locked layout group. A test that switches layouts marks it, so that TearDown resets the
 * keymap to the US layout before it closes the display.
 */
#include "adapters/x11/keyboard_xtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "adapters/desktop_session.h"
#include "adapters/gtk/clipboard_gtk.h"

// Xlib comes last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#undef Status

namespace murmelo::platform {
namespace {

using testing::TargetWindow;

const KeyCombo kV{kNoModifier, "V"};

class XTestTyping : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(keyboard.ok()) << keyboard.error();
    keyboard_ = std::move(keyboard.value());
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ == nullptr) return;
    if (changed_layout_) {
      EXPECT_EQ(std::system("setxkbmap -layout us"), 0);
    }
    XCloseDisplay(display_);
  }

  // The group is an index into the comma-separated list once setxkbmap has loaded it: with "us,ru"
  // and 1, the Russian layout is the active one while a Latin one still exists.
  void use_layouts(const char* layouts, unsigned group) {
    changed_layout_ = true;
    ASSERT_EQ(std::system((std::string("setxkbmap -layout ") + layouts).c_str()), 0);
    XkbLockGroup(display_, XkbUseCoreKbd, group);
    XSync(display_, False);
  }

  // XQueryKeymap fills 32 bytes, one bit per keycode from 0 to 255; keycode 50, for instance, is
  // bit 2 of byte 6.
  bool down(KeySym keysym) {
    char keys[32] = {};
    XQueryKeymap(display_, keys);
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    return (keys[code / 8] & (1 << (code % 8))) != 0;
  }

  // The paste of the program's delivery: Control held around a V.
  void paste() {
    ASSERT_TRUE(keyboard_->press_key("Control").ok());
    ASSERT_TRUE(keyboard_->send_combo(kV).ok());
    ASSERT_TRUE(keyboard_->release_key("Control").ok());
  }

  std::unique_ptr<XTestKeyboard> keyboard_;
  Display* display_ = nullptr;
  bool changed_layout_ = false;
};

TEST_F(XTestTyping, KeysAndCombinationsReachTheFocusedWindow) {
  TargetWindow target;
  ASSERT_TRUE(target.focused());
  for (const KeyCombo& combo :
       {KeyCombo{kNoModifier, "H"}, KeyCombo{kNoModifier, "I"}, KeyCombo{kShift, "1"},
        KeyCombo{kNoModifier, "Space"}, KeyCombo{kShift, "A"}}) {
    ASSERT_TRUE(keyboard_->send_combo(combo).ok()) << combo.key;
  }
  EXPECT_EQ(target.wait_for_text("hi! A"), "hi! A");
  // Ctrl+A selects everything, and the next key replaces it.
  ASSERT_TRUE(keyboard_->send_combo({kControl, "A"}).ok());
  ASSERT_TRUE(keyboard_->send_combo({kNoModifier, "Z"}).ok());
  EXPECT_EQ(target.wait_for_text("z"), "z");
  // Neither modifier may stay down once its combination has been sent.
  EXPECT_FALSE(down(XK_Shift_L));
  EXPECT_FALSE(down(XK_Control_L));

  EXPECT_FALSE(keyboard_->send_combo({kNoModifier, "Hyper"}).ok());
}

TEST_F(XTestTyping, ModifiersTheUserStillHoldsDoNotSpoilThePaste) {
  TargetWindow target;
  ASSERT_TRUE(target.focused());
  GtkTextClipboard clipboard;
  ASSERT_TRUE(clipboard.set_text("pasted", ClipboardHistory::kKeep).ok());
  auto user = XTestKeyboard::open();
  ASSERT_TRUE(user.ok());
  // Still held from a Ctrl+Alt shortcut.
  ASSERT_TRUE((*user)->press_key("Control").ok());
  ASSERT_TRUE((*user)->press_key("Alt").ok());

  paste();
  EXPECT_EQ(target.wait_for_text("pasted"), "pasted");
  // The other client pressed Control and Alt and never let go, yet after the paste neither is
  // reported down.
  EXPECT_FALSE(down(XK_Alt_L));
  EXPECT_FALSE(down(XK_Control_L));
}

// No layout of the keymap, or not the active one, has a Latin V: the paste and the letter still
// arrive, and the user's layout stays active.
TEST_F(XTestTyping, PastesAndTypesInLayoutsWithoutLatinLetters) {
  struct Case {
    const char* layouts;
    unsigned group;
  };
  for (const Case& layout : {Case{"us,ru", 1}, Case{"ru", 0}, Case{"gr", 0}}) {
    SCOPED_TRACE(layout.layouts);
    use_layouts(layout.layouts, layout.group);
    TargetWindow target;
    ASSERT_TRUE(target.focused());
    GtkTextClipboard clipboard;
    ASSERT_TRUE(clipboard.set_text("вставка ok", ClipboardHistory::kKeep).ok());
    paste();
    EXPECT_EQ(target.wait_for_text("вставка ok"), "вставка ok");
    // Without Shift the same combination types a lowercase v.
    ASSERT_TRUE(keyboard_->send_combo(kV).ok());
    EXPECT_EQ(target.wait_for_text("вставка okv"), "вставка okv");
    XkbStateRec state{};
    XkbGetState(display_, XkbUseCoreKbd, &state);
    // The group locked before the paste and the typing is still the locked one.
    EXPECT_EQ(state.locked_group, layout.group);
  }
}

}  // namespace
}  // namespace murmelo::platform
