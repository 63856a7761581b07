/*
 * Keeps the combinations registered here in registration order and those held by other programs in
 * owned_, logging each call under the mutex. register_combo and can_register refuse owned
 * combinations, and fire hands events to the handler last set.
 */
#include "fakes/fake_global_shortcuts.h"

#include <algorithm>

namespace murmelo::testing {

// Modifiers always come out in the order Ctrl, Alt, Shift, Super: kShift with kControl and key "T"
// gives "Ctrl+Shift+T".
std::string combo_text(const platform::KeyCombo& combo) {
  std::string out;
  if (combo.modifiers & platform::kControl) out += "Ctrl+";
  if (combo.modifiers & platform::kAlt) out += "Alt+";
  if (combo.modifiers & platform::kShift) out += "Shift+";
  if (combo.modifiers & platform::kSuper) out += "Super+";
  return out + combo.key;
}

void FakeGlobalShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status FakeGlobalShortcuts::register_combo(const platform::KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  // Logged before the check, so refused attempts appear in calls too.
  calls_.push_back("register " + combo_text(combo));
  if (std::ranges::find(owned_, combo) != owned_.end()) {
    return fail(combo_text(combo) + " is already grabbed by another program");
  }
  // Registering again keeps one entry at its first position.
  if (std::ranges::find(registered_, combo) == registered_.end()) registered_.push_back(combo);
  return {};
}

Status FakeGlobalShortcuts::unregister_combo(const platform::KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister " + combo_text(combo));
  // A combination that was not registered is ignored and still succeeds.
  std::erase(registered_, combo);
  return {};
}

void FakeGlobalShortcuts::unregister_all() {
  std::lock_guard lock(mutex_);
  calls_.push_back("unregister all");
  registered_.clear();
}

bool FakeGlobalShortcuts::is_registered(const platform::KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  return std::ranges::find(registered_, combo) != registered_.end();
}

// A combination already registered here passes even if it is also owned elsewhere; nothing is
// registered by this check.
Status FakeGlobalShortcuts::can_register(const platform::KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  calls_.push_back("can register " + combo_text(combo));
  if (std::ranges::find(registered_, combo) != registered_.end()) return {};
  if (std::ranges::find(owned_, combo) != owned_.end()) {
    return fail(combo_text(combo) + " is already grabbed by another program");
  }
  return {};
}

void FakeGlobalShortcuts::own_elsewhere(const platform::KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  // There is no way to undo this; adding the same combination twice changes nothing.
  owned_.push_back(combo);
}

void FakeGlobalShortcuts::fire(const platform::KeyCombo& combo, platform::KeyState state) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    // Copied under the lock and called unlocked, so the handler may register or unregister
    // combinations.
    handler = handler_;
  }
  if (handler) handler(combo, state);
}

std::vector<std::string> FakeGlobalShortcuts::registered() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& combo : registered_) out.push_back(combo_text(combo));
  return out;
}

std::vector<std::string> FakeGlobalShortcuts::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace murmelo::testing
