#pragma once

// The running copy of the program, asked from another process: `murmeloctl dictate` drives the
// running program's dictation this way.

#include <string>

#include "base/result.h"

namespace murmelo::platform {

// Activates the action `action` (without a parameter) of the copy of `application_id` that runs in
// this session: true when done, false when no copy runs (none is started for this), or the
// system's own text when it failed otherwise.
Result<bool> activate_running_action(const std::string& application_id, const std::string& action);

}  // namespace murmelo::platform
