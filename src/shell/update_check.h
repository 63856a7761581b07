#pragma once

// Whether a newer version of the program is published, and installing it. The program does not
// update itself yet: the check in use finds nothing and says nothing.

#include <stop_token>

namespace murmelo::shell {

class UpdateCheck {
 public:
  virtual ~UpdateCheck() = default;
  // One check, on a task of the runtime. `interactive`: the user asked from the tray and hears of
  // every outcome; the check at start-up only speaks when it installs an update.
  virtual void check_for_update(bool interactive, std::stop_token stop) = 0;
};

class NoUpdateCheck final : public UpdateCheck {
 public:
  void check_for_update(bool /*interactive*/, std::stop_token /*stop*/) override {}
};

}  // namespace murmelo::shell
