/*
 * Scans the program's arguments for the hidden-start and automation flags; each flag may appear
 * anywhere, and a repeated flag changes nothing.
 */
#include "backend/command_line.h"

#include "backend/app_info.h"

namespace murmelo::backend {

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  for (const auto& arg : args) {
    if (arg == kHiddenArgument) line.hidden = true;
    if (arg == "--automation") line.automation = true;
  }
  return line;
}

}  // namespace murmelo::backend
