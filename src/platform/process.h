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

// Readies this process as a command-line program and returns the arguments after its name in
// UTF-8, for a program's main(). It writes the same bytes everywhere: on Windows, where `argv`
// holds the system's code page, the arguments are read again from the wide command line, the
// console is told the output is UTF-8, and "\n" is not turned into "\r\n".
std::vector<std::string> start_command_line_program(int argc, char** argv);

// This process's id.
long current_process_id();

// Whether a process with this id exists (one of another user counts too).
bool process_exists(long id);

}  // namespace murmelo::platform
