/*
 * Checks that display_session picks Wayland, X11 or none from three environment variables. It
 * saves them first and restores them after all cases. The cases set the precedence:
 * WAYLAND_DISPLAY or a "wayland" session type wins even with DISPLAY set, an empty WAYLAND_DISPLAY
 * counts as absent, and with no Wayland sign and no DISPLAY the result is kNone.
 */
#include "platform/display_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>

namespace murmelo::platform {
namespace {

TEST(DisplaySession, TellsWaylandFromX11ByTheEnvironment) {
  const std::array<const char*, 3> names{"WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "DISPLAY"};
  std::array<std::optional<std::string>, 3> saved;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (const char* value = std::getenv(names[i])) saved[i] = value;
  }
  struct Case {
    const char* wayland_display;
    const char* session_type;
    const char* display;
    DisplaySession expected;
  };
  const Case cases[] = {
      {"wayland-0", nullptr, ":0", DisplaySession::kWayland},  // XWayland's DISPLAY too
      {nullptr, "wayland", ":1", DisplaySession::kWayland},
      {"", "x11", ":0", DisplaySession::kX11},
      {nullptr, nullptr, ":0", DisplaySession::kX11},
      {nullptr, "tty", nullptr, DisplaySession::kNone},
  };
  for (const Case& c : cases) {
    const std::array<const char*, 3> values{c.wayland_display, c.session_type, c.display};
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Each case sets or unsets all three variables, so no value carries over from the previous
      // case.
      values[i] ? ::setenv(names[i], values[i], 1) : ::unsetenv(names[i]);
    }
    EXPECT_EQ(display_session(), c.expected)
        << "WAYLAND_DISPLAY=" << (c.wayland_display ? c.wayland_display : "(unset)")
        << " XDG_SESSION_TYPE=" << (c.session_type ? c.session_type : "(unset)")
        << " DISPLAY=" << (c.display ? c.display : "(unset)");
  }
  // An unset variable is unset again rather than left with the last case's value.
  for (std::size_t i = 0; i < names.size(); ++i) {
    saved[i] ? ::setenv(names[i], saved[i]->c_str(), 1) : ::unsetenv(names[i]);
  }
}

}  // namespace
}  // namespace murmelo::platform
