#pragma once

// The window that has the keyboard focus: the application that receives the text.

#include <optional>
#include <string>

namespace murmelo::platform {

struct WindowInfo {
  std::string title;  // the window's title
  // The application's name as the user knows it ("Thunderbird Mail", "Slack") when the system
  // names it, else the executable's file name without folders, e.g. "firefox".
  std::string program;
  // A terminal emulator: there the clipboard pastes with Ctrl+Shift+V, not Ctrl+V.
  bool terminal = false;
};

class ForegroundWindow {
 public:
  virtual ~ForegroundWindow() = default;
  virtual std::optional<WindowInfo> current() = 0;
};

}  // namespace murmelo::platform
