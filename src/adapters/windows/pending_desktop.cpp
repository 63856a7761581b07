// Temporary stand-ins until the desktop probe lands.
#include "platform/desktop_mechanisms.h"
#include "platform/display_session.h"

namespace murmelo::platform {
DisplaySession display_session() {
  return DisplaySession::kNone;
}
std::string_view display_session_name(DisplaySession) {
  return "none";
}
DesktopMechanisms probe_desktop_mechanisms() {
  return {};
}
}  // namespace murmelo::platform
