/*
 * Runs a shell command through `popen` and collects all of its standard output. `ok` is set only
 * when `pclose` reports exit status 0.
 */
#include "support/shell_command.h"

#include <array>
#include <cstdio>

namespace murmelo::testing {

CommandOutput run_command(const std::string& command) {
  CommandOutput output;
  FILE* pipe = popen(command.c_str(), "r");
  // If `popen` fails, the result has `ok` false and empty text.
  if (pipe == nullptr) return output;
  std::array<char, 4096> buffer{};
  std::size_t count = 0;
  // Reads in 4 KiB blocks until end of output, so long output is kept whole.
  while ((count = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
    output.text.append(buffer.data(), count);
  }
  output.ok = pclose(pipe) == 0;
  return output;
}

}  // namespace murmelo::testing
