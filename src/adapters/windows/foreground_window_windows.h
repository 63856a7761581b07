#pragma once

// The focused window on Windows: GetForegroundWindow. The application's name is the FileDescription
// of its executable's version resource ("Firefox", "Microsoft Word"), else the executable's file
// name without its folder and without ".exe". Terminals are the console's own windows, Windows
// Terminal, mintty (Git Bash, Cygwin, MSYS2) and a few other emulators, known by their window
// class or their executable.

#include <optional>
#include <string>

#include "platform/foreground_window.h"

namespace murmelo::platform {

class WindowsForegroundWindow final : public ForegroundWindow {
 public:
  std::optional<WindowInfo> current() override;
};

}  // namespace murmelo::platform
