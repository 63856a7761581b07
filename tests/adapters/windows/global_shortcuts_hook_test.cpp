#include "adapters/windows/global_shortcuts_hook.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "adapters/windows/keyboard_sendinput.h"
#include "message_loop.h"
#include "test_window.h"

namespace murmelo::platform {
namespace {

using testing::run_messages_until;
using testing::TestWindow;
using testing::user_key;

struct Heard {
  KeyCombo combo;
  KeyState state;
  bool operator==(const Heard&) const = default;
};

const KeyCombo kDictate{kControl | kShift, "Space"};
const KeyCombo kMarker{kNoModifier, "F9"};
const KeyCombo kCapsLock{kNoModifier, "CapsLock"};

class WindowsShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(target_.focused());
    auto shortcuts = WindowsGlobalShortcuts::open();
    ASSERT_TRUE(shortcuts.ok()) << shortcuts.error();
    shortcuts_ = std::move(shortcuts.value());
    shortcuts_->set_handler([this](const KeyCombo& combo, KeyState state) {
      elsewhere_ |= std::this_thread::get_id() != main_thread_;
      heard_.push_back({combo, state});
    });
    ASSERT_TRUE(shortcuts_->register_combo(kMarker).ok());
  }

  // The user clicks the marker, and the loop turns until its release is heard: every key sent
  // before it has been through the hook and the window by then.
  void settle() {
    user_key(VK_F9, true);
    user_key(VK_F9, false);
    ASSERT_TRUE(run_messages_until([this] {
      return !heard_.empty() && heard_.back() == Heard{kMarker, KeyState::kReleased};
    }));
    heard_.resize(heard_.size() - 2);
    testing::run_messages_for(std::chrono::milliseconds(50));
  }

  void TearDown() override { EXPECT_FALSE(elsewhere_) << "heard off the thread that made it"; }

  TestWindow target_;
  const std::thread::id main_thread_ = std::this_thread::get_id();
  bool elsewhere_ = false;
  std::unique_ptr<WindowsGlobalShortcuts> shortcuts_;
  std::vector<Heard> heard_;
};

TEST_F(WindowsShortcuts, AHeldCombinationGivesOnePressAndOneReleaseAndNeverReachesTheWindow) {
  // Registered from a worker, heard on the thread that made the object.
  std::thread([this] { ASSERT_TRUE(shortcuts_->register_combo(kDictate).ok()); }).join();
  const std::vector<Heard> once{{kDictate, KeyState::kPressed}, {kDictate, KeyState::kReleased}};

  // Held with the keys on the left, then on the right; the key repeats while it is held.
  for (auto [control, shift] :
       {std::pair{VK_LCONTROL, VK_LSHIFT}, std::pair{VK_RCONTROL, VK_RSHIFT}}) {
    user_key(control, true);
    user_key(shift, true);
    user_key(VK_SPACE, true, 3);
    user_key(VK_SPACE, false);
    user_key(shift, false);
    user_key(control, false);
    settle();
    EXPECT_EQ(heard_, once);
    heard_.clear();
  }
  // The user lets go of a modifier first: that is the release, and the key's last repeats and
  // release still stay away from the window.
  user_key(VK_LCONTROL, true);
  user_key(VK_LSHIFT, true);
  user_key(VK_SPACE, true);
  user_key(VK_LSHIFT, false);
  ASSERT_TRUE(run_messages_until([this] {
    return heard_ ==
           std::vector<Heard>{{kDictate, KeyState::kPressed}, {kDictate, KeyState::kReleased}};
  }));
  user_key(VK_SPACE, true, 2);
  user_key(VK_SPACE, false);
  user_key(VK_LCONTROL, false);
  settle();
  EXPECT_EQ(heard_, once);
  EXPECT_FALSE(target_.pressed(VK_SPACE));
  EXPECT_FALSE(target_.released(VK_SPACE));
  EXPECT_FALSE(target_.pressed(VK_F9));
  heard_.clear();

  // Other modifiers with the same key, and the combination once unregistered, reach the window.
  user_key(VK_LSHIFT, true);
  user_key(VK_SPACE, true);
  user_key(VK_SPACE, false);
  user_key(VK_LSHIFT, false);
  settle();
  EXPECT_TRUE(target_.pressed(VK_SPACE));
  target_.clear();
  ASSERT_TRUE(shortcuts_->unregister_combo(kDictate).ok());
  EXPECT_FALSE(shortcuts_->is_registered(kDictate));
  user_key(VK_LCONTROL, true);
  user_key(VK_LSHIFT, true);
  user_key(VK_SPACE, true);
  user_key(VK_SPACE, false);
  user_key(VK_LSHIFT, false);
  user_key(VK_LCONTROL, false);
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_TRUE(target_.pressed(VK_SPACE));
}

// Its key swallowed, Alt+Q would leave a lone Alt tap to the window, which opens its menu.
TEST_F(WindowsShortcuts, ACombinationWithAltOpensNoMenu) {
  const KeyCombo alt_q{kAlt, "Q"};
  ASSERT_TRUE(shortcuts_->register_combo(alt_q).ok());
  user_key(VK_LMENU, true);
  user_key('Q', true);
  ASSERT_TRUE(run_messages_until([&] { return heard_.size() == 1; }));
  user_key('Q', false);
  user_key(VK_LMENU, false);
  settle();
  EXPECT_EQ(heard_,
            (std::vector<Heard>{{alt_q, KeyState::kPressed}, {alt_q, KeyState::kReleased}}));
  EXPECT_FALSE(target_.menu_keyed());
}

TEST_F(WindowsShortcuts, TheProgramsOwnKeysTriggerNothingAndReachTheWindow) {
  ASSERT_TRUE(shortcuts_->register_combo({kControl, "V"}).ok());
  SendInputKeyboard keyboard;
  ASSERT_TRUE(keyboard.send_combo({kControl, "V"}).ok());
  settle();
  EXPECT_TRUE(heard_.empty());
  EXPECT_EQ(target_.wait_for_text({0x16}), std::wstring({0x16}));
}

TEST_F(WindowsShortcuts, ACombinationAnotherProgramHoldsAsAHotKeyIsRefusedWithItsName) {
  std::atomic<int> stage = 0;  // 1: held, 2: let go
  std::thread other([&] {
    const bool held = RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_SHIFT, VK_SPACE);
    stage = held ? 1 : -1;
    while (stage == 1) Sleep(5);
    UnregisterHotKey(nullptr, 1);
  });
  ASSERT_TRUE(run_messages_until([&] { return stage != 0; }));
  ASSERT_EQ(stage, 1);

  for (const Status& refused :
       {shortcuts_->can_register(kDictate), shortcuts_->register_combo(kDictate)}) {
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "another program already uses Ctrl+Shift+Space.");
  }
  EXPECT_FALSE(shortcuts_->is_registered(kDictate));
  // Ours already: free, and still ours. Unheld: free, and the trial left nothing registered.
  EXPECT_TRUE(shortcuts_->can_register(kMarker).ok());
  EXPECT_TRUE(shortcuts_->is_registered(kMarker));
  const KeyCombo free{kControl | kAlt, "F3"};
  EXPECT_TRUE(shortcuts_->can_register(free).ok());
  EXPECT_FALSE(shortcuts_->is_registered(free));
  ASSERT_TRUE(RegisterHotKey(nullptr, 2, MOD_CONTROL | MOD_ALT, VK_F3));
  UnregisterHotKey(nullptr, 2);

  stage = 2;
  other.join();
  EXPECT_TRUE(shortcuts_->register_combo(kDictate).ok());
  EXPECT_EQ(shortcuts_->register_combo({kControl, "Hyper"}).error(), "\"Hyper\" is not a key.");
}

// The dictation shortcut's guard: the user's Caps Lock is swallowed with its toggle, and the
// program's own click, which puts a toggle back off, is heard as well and flips it.
TEST_F(WindowsShortcuts, CapsLockAsAShortcutLeavesItsToggleAndHearsTheProgramsClick) {
  ASSERT_TRUE(shortcuts_->register_combo(kCapsLock).ok());
  SendInputKeyboard keyboard;
  ASSERT_FALSE(keyboard.caps_lock_on());
  user_key(VK_CAPITAL, true);
  user_key(VK_CAPITAL, false);
  settle();
  const std::vector<Heard> once{{kCapsLock, KeyState::kPressed}, {kCapsLock, KeyState::kReleased}};
  EXPECT_EQ(heard_, once);
  EXPECT_FALSE(keyboard.caps_lock_on());
  heard_.clear();

  ASSERT_TRUE(keyboard.click_caps_lock().ok());
  settle();
  EXPECT_EQ(heard_, once);
  EXPECT_TRUE(keyboard.caps_lock_on());
  ASSERT_TRUE(keyboard.click_caps_lock().ok());
  settle();
  EXPECT_FALSE(keyboard.caps_lock_on());
}

}  // namespace
}  // namespace murmelo::platform
