#include "adapters/x11/global_shortcuts_x11.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "adapters/desktop_session.h"
#include "adapters/x11/keyboard_xtest.h"

// Xlib comes last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/XKBlib.h>
#undef Status

namespace murmelo::platform {
namespace {

using testing::turn_main_loop_until;

struct Heard {
  KeyCombo combo;
  KeyState state;
  bool operator==(const Heard&) const = default;
};

const KeyCombo kDictate{kControl | kShift, "Space"};
const KeyCombo kMarker{kNoModifier, "F12"};
const KeyCombo kCapsLock{kNoModifier, "CapsLock"};

class X11Shortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    auto shortcuts = X11GlobalShortcuts::open();
    auto keyboard = XTestKeyboard::open();
    ASSERT_TRUE(shortcuts.ok()) << shortcuts.error();
    ASSERT_TRUE(keyboard.ok()) << keyboard.error();
    shortcuts_ = std::move(shortcuts.value());
    keyboard_ = std::move(keyboard.value());
    shortcuts_->set_handler([this](const KeyCombo& combo, KeyState state) {
      heard_.push_back({combo, state});
    });
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
  }
  void TearDown() override {
    if (display_ != nullptr) {
      XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, 0);
      XSync(display_, False);
      XCloseDisplay(display_);
    }
  }

  // Clicks the marker key and turns the main loop until its release is heard: everything sent
  // before it has been handled by then.
  void settle() {
    ASSERT_TRUE(keyboard_->send_combo(kMarker).ok());
    ASSERT_TRUE(turn_main_loop_until([this] {
      return !heard_.empty() && heard_.back() == Heard{kMarker, KeyState::kReleased};
    }));
    heard_.resize(heard_.size() - 2);
  }

  std::unique_ptr<X11GlobalShortcuts> shortcuts_;
  std::unique_ptr<XTestKeyboard> keyboard_;
  std::vector<Heard> heard_;
  Display* display_ = nullptr;
};

TEST_F(X11Shortcuts, ACombinationHeldByAnotherClientIsRefusedWithItsName) {
  auto other = X11GlobalShortcuts::open();
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->register_combo(kDictate).ok());

  Status taken = shortcuts_->register_combo(kDictate);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "another program already uses Ctrl+Shift+Space.");
  EXPECT_FALSE(shortcuts_->is_registered(kDictate));

  // The refused grab left nothing behind, and the combination is free once the other lets go.
  ASSERT_TRUE((*other)->unregister_combo(kDictate).ok());
  EXPECT_TRUE(shortcuts_->register_combo(kDictate).ok());
  EXPECT_TRUE(shortcuts_->is_registered(kDictate));
  EXPECT_FALSE((*other)->register_combo(kDictate).ok());

  Status unknown = shortcuts_->register_combo({kControl, "Hyper"});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), "\"Hyper\" is not a key.");
}

TEST_F(X11Shortcuts, AskingWhetherACombinationIsFreeLeavesEveryGrabAsItWas) {
  auto other = X11GlobalShortcuts::open();
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->register_combo(kDictate).ok());
  ASSERT_TRUE(shortcuts_->register_combo(kMarker).ok());

  // Another client's: refused with the registration's text.
  Status taken = shortcuts_->can_register(kDictate);
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "another program already uses Ctrl+Shift+Space.");
  // Free: yes, and the trial grab is gone again, so the other client can have it.
  const KeyCombo free{kControl | kAlt, "F3"};
  EXPECT_TRUE(shortcuts_->can_register(free).ok());
  EXPECT_FALSE(shortcuts_->is_registered(free));
  EXPECT_TRUE((*other)->register_combo(free).ok());
  // Ours already: yes, and still ours.
  EXPECT_TRUE(shortcuts_->can_register(kMarker).ok());
  EXPECT_TRUE(shortcuts_->is_registered(kMarker));
  EXPECT_FALSE((*other)->register_combo(kMarker).ok());
}

TEST_F(X11Shortcuts, AHeldCombinationGivesOnePressAndOneReleaseWhateverTheLocks) {
  // Registered from a worker, heard on the main loop's thread.
  std::thread([this] {
    ASSERT_TRUE(shortcuts_->register_combo(kDictate).ok());
    ASSERT_TRUE(shortcuts_->register_combo(kMarker).ok());
  }).join();
  const std::thread::id main_thread = std::this_thread::get_id();
  bool elsewhere = false;
  shortcuts_->set_handler([&](const KeyCombo& combo, KeyState state) {
    elsewhere |= std::this_thread::get_id() != main_thread;
    heard_.push_back({combo, state});
  });
  const std::vector<Heard> once{{kDictate, KeyState::kPressed}, {kDictate, KeyState::kReleased}};

  for (unsigned locks :
       {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)}) {
    SCOPED_TRACE(locks);
    XkbLockModifiers(display_, XkbUseCoreKbd, LockMask | Mod2Mask, locks);
    XSync(display_, False);
    ASSERT_TRUE(keyboard_->press_key("Control").ok());
    ASSERT_TRUE(keyboard_->press_key("Shift").ok());
    // A key held down repeats its press.
    for (int press = 0; press < 3; ++press) ASSERT_TRUE(keyboard_->press_key("Space").ok());
    // The user lets go of the modifiers first: the release still belongs to the combination.
    ASSERT_TRUE(keyboard_->release_key("Shift").ok());
    ASSERT_TRUE(keyboard_->release_key("Control").ok());
    ASSERT_TRUE(keyboard_->release_key("Space").ok());
    settle();
    EXPECT_EQ(heard_, once);
    heard_.clear();
  }

  // Other combinations of the same key, and the key once unregistered, reach nobody.
  ASSERT_TRUE(keyboard_->send_combo({kControl, "Space"}).ok());
  ASSERT_TRUE(shortcuts_->unregister_combo(kDictate).ok());
  EXPECT_FALSE(shortcuts_->is_registered(kDictate));
  ASSERT_TRUE(keyboard_->send_combo(kDictate).ok());
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_FALSE(elsewhere);
}

// The dictation shortcut's guard: on the release of Caps Lock, when the press has switched it on,
// one synthetic click switches it back off; that click reaches the grab as well.
TEST_F(X11Shortcuts, CapsLockIsReadAndClickedBackOffWithoutItsLight) {
  ASSERT_TRUE(shortcuts_->register_combo(kCapsLock).ok());
  ASSERT_TRUE(shortcuts_->register_combo(kMarker).ok());
  shortcuts_->set_handler([this](const KeyCombo& combo, KeyState state) {
    heard_.push_back({combo, state});
    if (combo == kCapsLock && state == KeyState::kReleased && keyboard_->caps_lock_on()) {
      ASSERT_TRUE(keyboard_->click_caps_lock().ok());
    }
  });
  auto user = XTestKeyboard::open();
  ASSERT_TRUE(user.ok());
  ASSERT_FALSE(keyboard_->caps_lock_on());

  ASSERT_TRUE((*user)->press_key("CapsLock").ok());
  EXPECT_TRUE(keyboard_->caps_lock_on());
  ASSERT_TRUE((*user)->release_key("CapsLock").ok());
  ASSERT_TRUE(turn_main_loop_until([this] { return heard_.size() == 4; }));
  settle();
  const std::vector<Heard> expected{{kCapsLock, KeyState::kPressed},
                                    {kCapsLock, KeyState::kReleased},
                                    {kCapsLock, KeyState::kPressed},
                                    {kCapsLock, KeyState::kReleased}};
  EXPECT_EQ(heard_, expected);
  EXPECT_FALSE(keyboard_->caps_lock_on());
  Bool light = True;
  ASSERT_TRUE(XkbGetNamedIndicator(display_, XInternAtom(display_, "Caps Lock", False), nullptr,
                                   &light, nullptr, nullptr));
  EXPECT_FALSE(light);
}

}  // namespace
}  // namespace murmelo::platform
