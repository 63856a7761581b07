#pragma once

// Launch at login through an XDG autostart entry, $XDG_CONFIG_HOME/autostart/<app id>.desktop,
// whose command is the program's absolute path followed by "--hidden".

#include <filesystem>
#include <string>

#include "platform/launch_at_login.h"

namespace murmelo::platform {

class XdgLaunchAtLogin final : public LaunchAtLogin {
 public:
  // `program`: the absolute path of the executable to start (empty: this process's own).
  XdgLaunchAtLogin(std::string app_id, std::string app_name, std::filesystem::path program = {});

  Status enable() override;
  Status disable() override;
  // True when the entry exists and is not switched off (Hidden=true, or the desktop's own
  // X-GNOME-Autostart-enabled=false).
  bool is_enabled() override;

  // $XDG_CONFIG_HOME/autostart (when absolute), else ~/.config/autostart.
  std::filesystem::path entry_path() const;

 private:
  const std::string app_id_;
  const std::string app_name_;
  std::filesystem::path program_;
};

// One argument of an Exec line, quoted and escaped as desktop entries require. Fails for text
// that an Exec line cannot carry (control characters).
Result<std::string> desktop_exec_argument(const std::string& argument);

}  // namespace murmelo::platform
