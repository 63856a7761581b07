#pragma once

// Simulated keys through SendInput. Each key goes by its scan code in the keyboard layout of the
// focused window's thread, so the application reads the same virtual key from it (Control and V
// make a paste in a Russian layout as in a US one).
//
// A combination is one SendInput call, which no other input can come between. Modifiers that the
// user still holds and that the combination does not want are let go first, and not pressed again
// afterwards (a modifier left down is far worse than one released early). Letting go of Alt or the
// Windows key with nothing else between its press and release would open the application's menu or
// the Start menu, so kMenuMaskKey goes in between.
//
// Every key sent carries kOwnInputMark, so that the shortcuts hook lets it pass.

#include <windows.h>

#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/keyboard.h"

namespace murmelo::platform {

class SendInputKeyboard final : public Keyboard {
 public:
  SendInputKeyboard() = default;
  // Keys this adapter still holds are let go.
  ~SendInputKeyboard() override;

  Status send_combo(const KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  bool any_key_held() override;
  Status click_caps_lock() override;

 private:
  // One key's press or release; fails when the focused window's layout has no such key.
  Result<INPUT> key_event(std::uint8_t virtual_key, bool down, HKL layout);
  Status send(std::vector<INPUT> inputs);  // with mutex_ held

  std::mutex mutex_;
  std::set<std::uint8_t> pressed_;  // virtual keys down by press_key, until release_key
};

}  // namespace murmelo::platform
