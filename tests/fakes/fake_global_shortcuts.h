#pragma once

// Global shortcuts for unit tests: remembers what is registered, lets the test fire events at the
// handler, and can refuse a combination as if another program owned it.

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/global_shortcuts.h"

namespace murmelo::testing {

// "Ctrl+Alt+T" style text of a combination, for readable expectations.
std::string combo_text(const platform::KeyCombo& combo);

class FakeGlobalShortcuts final : public platform::GlobalShortcuts {
 public:
  void set_handler(Handler handler) override;
  Status register_combo(const platform::KeyCombo& combo) override;
  Status unregister_combo(const platform::KeyCombo& combo) override;
  void unregister_all() override;
  bool is_registered(const platform::KeyCombo& combo) override;
  Status can_register(const platform::KeyCombo& combo) override;

  // Registering this combination fails with "already grabbed by another program".
  void own_elsewhere(const platform::KeyCombo& combo);
  // Calls the handler as the facility would.
  void fire(const platform::KeyCombo& combo, platform::KeyState state);
  // Registered combinations as combo_text, in registration order.
  std::vector<std::string> registered() const;
  // Every call as "register X", "unregister X", "unregister all".
  std::vector<std::string> calls() const;

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  std::vector<platform::KeyCombo> registered_;
  std::vector<platform::KeyCombo> owned_;
  std::vector<std::string> calls_;
};

}  // namespace murmelo::testing
