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

// This process's id.
long current_process_id();

// Whether a process with this id exists (one of another user counts too).
bool process_exists(long id);

}  // namespace murmelo::platform
