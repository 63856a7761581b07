/*
 * Process helpers: replacing this process with another program, taking the command-line arguments
 * after the program's name, and checking a process id with signal 0.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/process.h"

namespace murmelo::platform {

Status replace_process(const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments) {
  std::vector<std::string> owned;
  owned.reserve(arguments.size() + 1);
  owned.push_back(executable.string());
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  // execv returns only when it fails, so reaching the next line means errno holds the reason.
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  return fail("cannot start " + executable.string() + ": " + std::strerror(errno));
}

std::vector<std::string> start_command_line_program(int argc, char** argv) {
  // argv[0] is dropped; with argc 0 the range is empty.
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

long current_process_id() {
  return static_cast<long>(::getpid());
}

bool process_exists(long id) {
  if (id <= 0) return false;
  // EPERM means the process exists but may not be signalled by us.
  return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace murmelo::platform
