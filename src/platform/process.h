#pragma once

// This process and others: its id, whether another is alive, and turning it into another program.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace murmelo::platform {

// Runs `executable` in place of this process with `arguments` (without the program name), keeping
// the process id and the environment. Returns only when that fails, with the reason.
Status replace_process(const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments);

// The arguments after the program's name, in UTF-8, for a program's main(). On Windows `argv`
// holds them in the system's code page, so they are read again from the wide command line; there
// the console is also told that the program writes UTF-8.
std::vector<std::string> command_line_arguments(int argc, char** argv);

// This process's id.
long current_process_id();

// Whether a process with this id exists (one of another user counts too).
bool process_exists(long id);

}  // namespace murmelo::platform
