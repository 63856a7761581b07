#pragma once

// The window that has the keyboard focus: the application that receives the text.

#include <cstdint>
#include <optional>
#include <string>

namespace murmelo::platform {

struct WindowInfo {
  std::string title;  // the window's title
  // The application's name as the user knows it ("Thunderbird Mail", "Slack") when the system
  // names it, else the executable's file name without folders, e.g. "firefox".
  std::string program;
  // A terminal emulator: there the clipboard's keys are Ctrl+Shift+V and Ctrl+Shift+C, since
  // Ctrl+V and Ctrl+C mean something else to the program running in it.
  bool terminal = false;
  // The system's own handle of the window (an X11 window id), so the clipboard can tell the
  // application that pastes from others that read it; 0 when unknown.
  std::uint64_t handle = 0;
};

class ForegroundWindow {
 public:
  virtual ~ForegroundWindow() = default;
  virtual std::optional<WindowInfo> current() = 0;
};

}  // namespace murmelo::platform
