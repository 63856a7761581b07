#pragma once

// Turning the running process into another program.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace murmelo::platform {

// Runs `executable` in place of this process with `arguments` (without the program name), keeping
// the process id and the environment. Returns only when that fails, with the reason.
Status replace_process(const std::filesystem::path& executable,
                       const std::vector<std::string>& arguments);

}  // namespace murmelo::platform
