#pragma once

// Keyboard input for unit tests: records every key sent, keeps a CapsLock toggle, and can fail
// one key (as a protected window refuses injected input).

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/keyboard.h"

namespace murmelo::testing {

class FakeKeyboard final : public platform::Keyboard {
 public:
  Status send_combo(const platform::KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  bool any_key_held() override;
  Status click_caps_lock() override;

  // Every key sent to `key` (a combo's key, or a pressed or released key) fails.
  void fail_key(std::string key);
  void set_caps_lock(bool on);
  void set_key_held(bool held);
  // "click Ctrl+V", "press Control", "release Control", "click CapsLock", with " failed" added
  // when the call failed.
  std::vector<std::string> calls() const;
  // Runs on every call, before it is recorded (lets a test act as the target application).
  void on_call(std::function<void(const std::string&)> hook);

 private:
  Status record(const std::string& call, const std::string& key);

  mutable std::mutex mutex_;
  std::vector<std::string> failing_;
  bool caps_lock_ = false;
  bool key_held_ = false;
  std::vector<std::string> calls_;
  std::function<void(const std::string&)> hook_;
};

}  // namespace murmelo::testing
