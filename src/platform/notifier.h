#pragma once

// Desktop notifications. Best effort: a failure is never shown to the user.

#include <memory>
#include <string>

namespace murmelo::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

// The desktop's notifications, shown as coming from `app_name` with the theme icon `icon_name`.
std::unique_ptr<Notifier> make_notifier(std::string app_name, std::string icon_name);

}  // namespace murmelo::platform
