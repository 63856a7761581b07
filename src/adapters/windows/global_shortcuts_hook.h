#pragma once

// System-wide shortcuts on Windows through a low-level keyboard hook (WH_KEYBOARD_LL) on the
// thread that makes the object, the program's main loop: a hot key (RegisterHotKey) tells of its
// press only, and holding the dictation shortcut needs the release as well.
//
// Every object of a thread shares the thread's one hook; each must be destroyed on the thread that
// made it. The system calls the hook while that thread waits for messages, and drops (and in the
// end removes) a hook that keeps it waiting, so the hook only decides: it compares the key with the
// registrations, posts what it heard to a message-only window of the same thread, and returns. The
// handler runs when the loop dispatches that message.
//
// A combination is its main key pressed while exactly its modifiers are down, either side of each.
// Holding it gives one press, however often the key repeats; its release is the first of its keys
// to go up, since the user may let go of a modifier first. The main key's presses, repeats and
// release are swallowed, as a hot key's would be, so the focused application never sees them;
// modifiers always pass, and a combination with Alt or the Windows key gets kMenuMaskKey sent while
// it is held, so that their release opens no menu. Caps Lock as a shortcut is swallowed too, which
// leaves its toggle as it was. The keys this program sends itself (SendInputKeyboard's, marked)
// pass the hook untouched and trigger nothing, except its click of Caps Lock, which the handler
// hears like the user's: the dictation shortcut drops that click's press and release.

#include <windows.h>

#include <bitset>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/global_shortcuts.h"

namespace murmelo::platform {

class WindowsGlobalShortcuts final : public GlobalShortcuts {
 public:
  // Hooks the keyboard for the calling thread, whose message loop then delivers the events.
  static Result<std::unique_ptr<WindowsGlobalShortcuts>> open();
  ~WindowsGlobalShortcuts() override;

  void set_handler(Handler handler) override;
  Status register_combo(const KeyCombo& combo) override;
  Status unregister_combo(const KeyCombo& combo) override;
  void unregister_all() override;
  bool is_registered(const KeyCombo& combo) override;
  Status can_register(const KeyCombo& combo) override;

 private:
  struct Registration {
    KeyCombo combo;
    std::uint8_t virtual_key = 0;
  };
  struct Event {
    KeyCombo combo;
    KeyState state;
  };
  // A registered combination now held down, by its main key.
  struct Held {
    KeyCombo combo;
    std::uint8_t virtual_key = 0;
  };

  explicit WindowsGlobalShortcuts(HWND window);
  static LRESULT CALLBACK hook_procedure(int code, WPARAM message, LPARAM data);
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  // Whether the key event is swallowed; posts what it heard. On the hook's thread only.
  bool on_key(const KBDLLHOOKSTRUCT& key, bool down);
  void post(const KeyCombo& combo, KeyState state);
  void dispatch();
  // Whether the trial hot key of the combination is refused: another program holds it.
  Status free_of_hot_keys(const KeyCombo& combo, std::uint8_t virtual_key);

  HWND window_;

  std::mutex mutex_;
  Handler handler_;
  std::vector<Registration> registrations_;
  std::deque<Event> events_;  // heard by the hook, not yet dispatched

  // The hook's own state, touched on its thread only.
  std::vector<Held> held_;
  // Main keys whose press was swallowed: their repeats and release are swallowed as well, even
  // once a modifier's release has ended the combination.
  std::bitset<256> swallowed_;
};

}  // namespace murmelo::platform
