/*
 * Guesses the display session from the environment. Wayland is checked first, so a Wayland session
 * that also sets DISPLAY counts as Wayland, and an empty variable counts as unset.
 */
#include "platform/display_session.h"

#include <cstdlib>
#include <string>

namespace murmelo::platform {
namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

bool session_type_is(std::string_view type) {
  const char* value = std::getenv("XDG_SESSION_TYPE");
  return value != nullptr && type == value;
}

}  // namespace

DisplaySession display_session() {
  if (set("WAYLAND_DISPLAY") || session_type_is("wayland")) return DisplaySession::kWayland;
  if (set("DISPLAY") || session_type_is("x11")) return DisplaySession::kX11;
  return DisplaySession::kNone;
}

}  // namespace murmelo::platform
