#pragma once

// Starting the program at login through the user's Run key, as the Windows installers' programs
// do: HKCU\Software\Microsoft\Windows\CurrentVersion\Run, a value named after the program.

#include <filesystem>
#include <string>

#include "platform/launch_at_login.h"

namespace murmelo::platform {

class RunKeyLaunchAtLogin final : public LaunchAtLogin {
 public:
  // `program` is the executable to start (this one's when empty).
  RunKeyLaunchAtLogin(std::string app_name, std::filesystem::path program = {});

  Status enable() override;
  Status disable() override;
  // Only when the value starts this very executable and the user has not switched the entry off
  // in the system's list of start-up programs.
  bool is_enabled() override;

  // The command the value holds: the quoted executable, then "--hidden".
  std::wstring command() const;

 private:
  std::wstring value_name_;
  std::filesystem::path program_;
};

}  // namespace murmelo::platform
