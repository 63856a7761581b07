#pragma once

// The actions a running GApplication exports on the session bus (`org.gtk.Actions` at the object
// path of its application id), asked from another process: `murmeloctl dictate` drives the
// running program this way, as `gapplication action` would.

#include <string>

#include "base/result.h"

namespace murmelo::platform {

// Activates the action `action` (without a parameter) of the copy of `application_id` that runs in
// this session: true when done, false when no copy runs (none is started for this), or the bus's
// own text when it failed otherwise.
Result<bool> activate_running_action(const std::string& application_id, const std::string& action);

// Where GApplication exports the actions of `application_id`: "/" and the id with '.' as '/' and
// '-' as '_' ("app.murmelo.Murmelo" → "/app/murmelo/Murmelo").
std::string application_object_path(const std::string& application_id);

}  // namespace murmelo::platform
