/*
 * Implements the facilities as always unavailable. Each action that would register a shortcut,
 * send keys or click Caps Lock returns a failure with a message for the user. The queries answer
 * with neutral values: not registered, Caps Lock off, no key held, no window.
 */
#include "platform/fallback/unavailable_facilities.h"

namespace murmelo::platform::fallback {

void UnavailableGlobalShortcuts::set_handler(Handler) {}
Status UnavailableGlobalShortcuts::register_combo(const KeyCombo&) {
  return fail("Global shortcuts are not available on this desktop (it needs X11).");
}
// Checking a combo runs the registration path, so it fails with the same message.
Status UnavailableGlobalShortcuts::can_register(const KeyCombo& combo) {
  return register_combo(combo);
}
// Removing succeeds, because nothing was ever registered here.
Status UnavailableGlobalShortcuts::unregister_combo(const KeyCombo&) {
  return {};
}
void UnavailableGlobalShortcuts::unregister_all() {}
bool UnavailableGlobalShortcuts::is_registered(const KeyCombo&) {
  return false;
}

namespace {
Status no_typing() {
  return fail("Typing into other applications is not available on this desktop (it needs X11).");
}
}  // namespace

Status UnavailableKeyboard::send_combo(const KeyCombo&) {
  return no_typing();
}
Status UnavailableKeyboard::press_key(const std::string&) {
  return no_typing();
}
Status UnavailableKeyboard::release_key(const std::string&) {
  return no_typing();
}
// Queries report an idle keyboard rather than failing.
bool UnavailableKeyboard::caps_lock_on() {
  return false;
}
bool UnavailableKeyboard::any_key_held() {
  return false;
}
Status UnavailableKeyboard::click_caps_lock() {
  return no_typing();
}

std::optional<WindowInfo> UnavailableForegroundWindow::current() {
  return std::nullopt;
}

}  // namespace murmelo::platform::fallback
