#pragma once

// Runs a command line through the shell, for tests that ask the desktop's own tools (pactl,
// xclip, xprop) what they see.

#include <string>

namespace murmelo::testing {

struct CommandOutput {
  bool ok = false;   // the command ran and exited with 0
  std::string text;  // its standard output; append " 2>&1" to the command for errors too
};

CommandOutput run_command(const std::string& command);

}  // namespace murmelo::testing
