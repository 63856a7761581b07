#pragma once

// The actions a running GApplication exports on the session bus (`org.gtk.Actions` at the object
// path of its application id), asked from another process: `murmeloctl dictate` drives the
// running program this way, as `gapplication action` would.

#include <string>

#include "base/result.h"
#include "platform/running_program.h"

namespace murmelo::platform {

// Where GApplication exports the actions of `application_id`: "/" and the id with '.' as '/' and
// '-' as '_' ("app.murmelo.Murmelo" → "/app/murmelo/Murmelo").
std::string application_object_path(const std::string& application_id);

}  // namespace murmelo::platform
