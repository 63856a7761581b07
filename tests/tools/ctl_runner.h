#pragma once

// Runs the built murmeloctl as a user's script would, and keeps what it printed.

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace murmelo::testing {

struct CtlRun {
  int code = -1;
  std::string out;
  std::string err;
};

// `word` as one word of a POSIX shell command line.
inline std::string shell_quoted(const std::string& word) {
  std::string out = "'";
  for (const char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs murmeloctl with `args` and no input; `env` holds NAME=value words set for it alone. Its
// output passes through two files in `io`.
inline CtlRun run_murmeloctl(const std::vector<std::string>& args, const std::filesystem::path& io,
                             const std::vector<std::string>& env = {}) {
  std::string command = "env";
  for (const auto& word : env) command += " " + shell_quoted(word);
  command += " " + shell_quoted(MURMELOCTL_PATH);
  for (const auto& arg : args) command += " " + shell_quoted(arg);
  command += " >" + shell_quoted(io / "out") + " 2>" + shell_quoted(io / "err") + " </dev/null";
  const int status = std::system(command.c_str());
  CtlRun result;
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = read_file(io / "out");
  result.err = read_file(io / "err");
  return result;
}

}  // namespace murmelo::testing
