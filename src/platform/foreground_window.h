#pragma once

// The window that has the keyboard focus: the application that receives the text.

#include <optional>
#include <string>

namespace murmelo::platform {

struct WindowInfo {
  std::string title;    // the window's title
  std::string program;  // the executable's file name, without folders, e.g. "firefox"
};

class ForegroundWindow {
 public:
  virtual ~ForegroundWindow() = default;
  virtual std::optional<WindowInfo> current() = 0;
};

}  // namespace murmelo::platform
