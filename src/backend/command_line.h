#pragma once

// The desktop program's arguments. Unknown arguments are ignored, as a login launch or a desktop
// entry may add their own.

#include <string>
#include <vector>

namespace murmelo::backend {

struct CommandLine {
  bool hidden = false;      // "--hidden": start in the tray, without showing the main window
  bool automation = false;  // "--automation": let a WebDriver session drive the pages (tests)
};

CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace murmelo::backend
