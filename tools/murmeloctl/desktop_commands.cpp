// murmeloctl dictate: drives the running program's dictation as its shortcut would, for desktops
// whose own key bindings must start it. The doctor's line on the kind of graphical session.

#include <ostream>
#include <string>

#include "backend/app_info.h"
#include "ctl.h"
#include "dictation/shortcuts.h"
#include "doctor.h"
#include "platform/display_session.h"
#include "platform/running_program.h"

namespace murmelo::ctl {
namespace {

int dictate(Context& context) {
  if (context.args().size() != 1 || !dictation::parse_dictate_command(context.args()[0])) {
    context.err() << "usage: murmeloctl dictate toggle|start|stop|cancel\n";
    return 1;
  }
  const std::string action = backend::kDictateActionPrefix + context.args()[0];
  Result<bool> done = platform::activate_running_action(backend::application_id(), action);
  if (!done.ok()) return failed(context, "the running Murmelo did not answer: " + done.error());
  if (!*done) return failed(context, "Murmelo is not running.");
  return 0;
}

const Registrar dictate_command{"dictate", "dictate toggle|start|stop|cancel", dictate};

// On Wayland no program may grab keys for itself: the desktop's own key bindings start dictation.
const DoctorRegistrar session{5, "display session", [](Context&) {
                                switch (platform::display_session()) {
                                  case platform::DisplaySession::kX11:
                                    return CheckOutcome::passed("X11");
                                  case platform::DisplaySession::kWayland:
                                    return CheckOutcome::problem(
                                        "Wayland: the program cannot grab a shortcut of its own "
                                        "here; it pastes where the compositor lends it a virtual "
                                        "keyboard and the clipboard (sway and other wlroots "
                                        "desktops).",
                                        "Bind a key of your desktop to 'murmeloctl dictate start' "
                                        "when pressed and 'murmeloctl dictate stop' when released "
                                        "(or 'murmeloctl dictate toggle').");
                                  case platform::DisplaySession::kNone:
                                    break;
                                }
                                return CheckOutcome::problem(
                                    "no graphical session (neither DISPLAY nor WAYLAND_DISPLAY "
                                    "is set).",
                                    "Run Murmelo inside your desktop session.");
                              }};

}  // namespace
}  // namespace murmelo::ctl
