/*
 * Routes every key sent through record, which runs the on_call hook, then logs the call and fails
 * it when its key was given to fail_key. CapsLock is a plain flag flipped only by a successful
 * click_caps_lock, and any_key_held just reports what set_key_held stored.
 */
#include "fakes/fake_keyboard.h"

#include <algorithm>

#include "fakes/fake_global_shortcuts.h"

namespace murmelo::testing {

// The hook runs unlocked before logging, so it may call back into the keyboard; it gets the call
// text without " failed".
Status FakeKeyboard::record(const std::string& call, const std::string& key) {
  std::function<void(const std::string&)> hook;
  {
    std::lock_guard lock(mutex_);
    hook = hook_;
  }
  if (hook) hook(call);
  std::lock_guard lock(mutex_);
  const bool failing = std::ranges::find(failing_, key) != failing_.end();
  calls_.push_back(failing ? call + " failed" : call);
  if (failing) return fail("The key " + key + " could not be sent.");
  return {};
}

Status FakeKeyboard::send_combo(const platform::KeyCombo& combo) {
  // A combo fails by its key alone: fail_key("V") makes Ctrl+V log "click Ctrl+V failed".
  return record("click " + combo_text(combo), combo.key);
}

Status FakeKeyboard::press_key(const std::string& key) {
  return record("press " + key, key);
}

Status FakeKeyboard::release_key(const std::string& key) {
  return record("release " + key, key);
}

bool FakeKeyboard::caps_lock_on() {
  std::lock_guard lock(mutex_);
  return caps_lock_;
}

bool FakeKeyboard::any_key_held() {
  std::lock_guard lock(mutex_);
  return key_held_;
}

void FakeKeyboard::set_key_held(bool held) {
  std::lock_guard lock(mutex_);
  key_held_ = held;
}

// After fail_key("CapsLock") the click is logged as failed and the toggle stays as it was.
Status FakeKeyboard::click_caps_lock() {
  Status clicked = record("click CapsLock", "CapsLock");
  if (clicked.ok()) {
    std::lock_guard lock(mutex_);
    caps_lock_ = !caps_lock_;
  }
  return clicked;
}

void FakeKeyboard::fail_key(std::string key) {
  std::lock_guard lock(mutex_);
  failing_.push_back(std::move(key));
}

void FakeKeyboard::set_caps_lock(bool on) {
  std::lock_guard lock(mutex_);
  caps_lock_ = on;
}

std::vector<std::string> FakeKeyboard::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakeKeyboard::on_call(std::function<void(const std::string&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

}  // namespace murmelo::testing
