// murmeloctl dictate: drives the running program's dictation as its shortcut would, for desktops
// whose own key bindings must start it. The doctor's lines on the graphical session: one for each
// thing dictation needs from the desktop, naming how this session provides it or what to do
// without it.

#include <ostream>
#include <string>
#include <vector>

#include "backend/app_info.h"
#include "backend/app_state.h"
#include "backend/shortcut_road.h"
#include "ctl.h"
#include "dictate.h"
#include "doctor.h"
#include "platform/desktop_mechanisms.h"
#include "platform/display_session.h"
#include "platform/system_paths.h"

namespace murmelo::ctl {
namespace {

using namespace platform;

// Forwards only the arguments and the error stream: dictate never opens the data folder and never
// writes to out().
int dictate(Context& context) {
  return run_dictate(context.args(), context.err());
}

// Registering dictate here lets this command list accept dictate too, with the same usage text as
// the fast front.
const Registrar dictate_command{"dictate", kDictateUsage, dictate};

// The session is asked once for all the lines below.
const DesktopMechanisms& session_offers() {
  // A function-local static, so probe_desktop_mechanisms runs once, on the first call, and every
  // check below reads the same result.
  static const DesktopMechanisms offers = probe_desktop_mechanisms();
  return offers;
}

// False only for DisplaySession::kNone; checks 7 to 9 then hide their lines, because check 5 has
// already reported the missing session.
bool graphical() {
  return session_offers().session != DisplaySession::kNone;
}

// kUnknown, and any value not listed here, leaves the switch and gets the generic title after it.
std::string compositor_title(Compositor compositor) {
  switch (compositor) {
    case Compositor::kSway:
      return "sway";
    case Compositor::kHyprland:
      return "Hyprland";
    case Compositor::kKde:
      return "KDE Plasma";
    case Compositor::kGnome:
      return "GNOME";
    case Compositor::kOtherWlroots:
      return "a wlroots compositor";
    case Compositor::kUnknown:
      break;
  }
  return "an unknown compositor";
}

// Order 5 places this line before every other desktop check, and it is the only one of them that
// reports a problem when there is no graphical session.
const DoctorRegistrar session{
    5, "display session", [](Context&) {
      const DesktopMechanisms& offers = session_offers();
      switch (offers.session) {
        case DisplaySession::kX11:
          return CheckOutcome::passed("X11");
        case DisplaySession::kWayland:
          return CheckOutcome::passed("Wayland, " + compositor_title(offers.compositor));
        case DisplaySession::kWindows:
          return CheckOutcome::passed("Windows");
        case DisplaySession::kNone:
          break;
      }
      return CheckOutcome::problem(
          "no graphical session (neither DISPLAY nor WAYLAND_DISPLAY "
          "is set).",
          "Run Murmelo inside your desktop session.");
    }};

// The key bindings to add, each on a line of its own so that it can be copied whole.
std::string binding_hint(Context& context, Compositor compositor) {
  // If the data folder cannot be opened, the settings stay default-constructed and the hint is
  // built from their shortcut and hold_to_talk; the data folder check reports the failure on its
  // own line.
  store::Settings settings;
  if (Result<backend::AppState*> state = context.state(); state.ok()) {
    settings = (*state)->settings.copy();
  }
  const auto paths = make_system_paths();
  // The commands in the lines run murmeloctl from this executable's folder, so the copied binding
  // points at the installation that printed it.
  const std::vector<std::string> lines =
      backend::binding_lines(compositor, backend::murmeloctl_command(paths->executable_dir()),
                             settings.shortcut, settings.hold_to_talk);
  std::string hint;
  switch (compositor) {
    case Compositor::kSway:
      hint = "Add these lines to ~/.config/sway/config and reload sway (swaymsg reload):";
      break;
    case Compositor::kHyprland:
      hint = "Add these lines to ~/.config/hypr/hyprland.conf:";
      break;
    case Compositor::kGnome:
      hint =
          "In Settings, Keyboard, Keyboard Shortcuts, Custom Shortcuts, add a shortcut with this "
          "command (each press starts or stops dictation):";
      break;
    case Compositor::kKde:
      hint =
          "In System Settings, Shortcuts, add a custom command shortcut with this command (each "
          "press starts or stops dictation):";
      break;
    case Compositor::kOtherWlroots:
    case Compositor::kUnknown:
      // Wording for other compositors depends on the number of lines: two are described as the
      // press and release commands, and any other count as a single command.
      hint = lines.size() == 2 ? "Bind a key of your compositor to the first command when pressed "
                                 "and to the second when released:"
                               : "Bind a key of your compositor to this command:";
      break;
  }
  // Each line is put on its own line, indented by four spaces, so it can be copied whole.
  for (const std::string& line : lines) hint += "\n    " + line;
  return hint;
}

// Only the compositor-binding case carries a hint, because there the user must add the key binding
// before the shortcut works.
const DoctorRegistrar shortcut{
    6, "dictation shortcut", [](Context& context) {
      const DesktopMechanisms& offers = session_offers();
      switch (offers.shortcut) {
        case ShortcutMechanism::kX11Grab:
          return CheckOutcome::passed("XGrabKey");
        case ShortcutMechanism::kPortal:
          return CheckOutcome::passed("the GlobalShortcuts portal");
        case ShortcutMechanism::kCompositorBinding:
          return CheckOutcome::passed(
              "a key binding of " + compositor_title(offers.compositor) +
                  " running murmeloctl dictate, since the compositor lets no program take a key",
              binding_hint(context, offers.compositor));
        case ShortcutMechanism::kKeyboardHook:
          return CheckOutcome::passed("a low-level keyboard hook");
        // kNone gives no line at all rather than a problem; this check does not call graphical()
        // and relies on the probed mechanism alone.
        case ShortcutMechanism::kNone:
          break;
      }
      return CheckOutcome::not_applicable();
    }};

const DoctorRegistrar keystroke{
    7, "paste keystroke", [](Context&) {
      // Without a graphical session the line is hidden, which also keeps the doctor's exit code
      // unaffected.
      if (!graphical()) return CheckOutcome::not_applicable();
      switch (session_offers().keystroke) {
        case KeystrokeMechanism::kXTest:
          return CheckOutcome::passed("XTest");
        case KeystrokeMechanism::kVirtualKeyboard:
          return CheckOutcome::passed("zwp_virtual_keyboard_v1");
        case KeystrokeMechanism::kRemoteDesktopPortal:
          return CheckOutcome::passed("the RemoteDesktop portal");
        case KeystrokeMechanism::kSendInput:
          return CheckOutcome::passed("SendInput");
        case KeystrokeMechanism::kNone:
          break;
      }
      // The problem makes doctor exit 1, and the hint tells the user what still works: the text
      // stays on the clipboard.
      return CheckOutcome::problem(
          "the compositor lends no virtual keyboard (zwp_virtual_keyboard_v1) and no "
          "RemoteDesktop portal answers.",
          "Each dictation is left on the clipboard: paste it yourself with Ctrl+V.");
    }};

const DoctorRegistrar clipboard{
    8, "clipboard", [](Context&) {
      if (!graphical()) return CheckOutcome::not_applicable();
      switch (session_offers().clipboard) {
        case ClipboardMechanism::kX11Selection:
          return CheckOutcome::passed("the X11 CLIPBOARD selection");
        case ClipboardMechanism::kDataControl:
          return CheckOutcome::passed("zwlr_data_control_v1");
        case ClipboardMechanism::kWindowsClipboard:
          return CheckOutcome::passed("the Windows clipboard");
        case ClipboardMechanism::kNone:
          break;
      }
      return CheckOutcome::problem(
          "the compositor lends the clipboard only to the focused window (no "
          "zwlr_data_control_v1), so your own clipboard cannot be put back.",
          "Each dictation is left on the clipboard: paste it yourself with Ctrl+V.");
    }};

// Shares order 9 with the indicator and tray checks; doctor breaks the tie by name, so the lines
// come as "focused application", "recording indicator", "tray".
const DoctorRegistrar focused{
    9, "focused application", [](Context&) {
      if (!graphical()) return CheckOutcome::not_applicable();
      switch (session_offers().focus) {
        case FocusMechanism::kX11ActiveWindow:
          return CheckOutcome::passed("_NET_ACTIVE_WINDOW");
        case FocusMechanism::kForeignToplevel:
          return CheckOutcome::passed("zwlr_foreign_toplevel_manager_v1");
        case FocusMechanism::kForegroundWindow:
          return CheckOutcome::passed("the foreground window");
        case FocusMechanism::kNone:
          break;
      }
      return CheckOutcome::problem(
          "the compositor does not name the focused window (no "
          "zwlr_foreign_toplevel_manager_v1).",
          "Dictation still works; the history shows no application, and terminals get Ctrl+V "
          "(paste there with Ctrl+Shift+V yourself).");
    }};

const DoctorRegistrar indicator{
    9, "recording indicator", [](Context&) {
      if (!graphical()) return CheckOutcome::not_applicable();
      switch (session_offers().indicator) {
        case IndicatorMechanism::kX11KeepAbove:
          return CheckOutcome::passed("a window kept above the others");
        case IndicatorMechanism::kLayerShell:
          return CheckOutcome::passed("zwlr_layer_shell_v1");
        case IndicatorMechanism::kTopmostWindow:
          return CheckOutcome::passed("a topmost window");
        case IndicatorMechanism::kNormalWindow:
          break;
      }
      // A normal window still passes, with a warning as its detail, so this check never makes
      // doctor fail.
      return CheckOutcome::passed(
          "a normal window: without zwlr_layer_shell_v1 the compositor may put it under others");
    }};

const DoctorRegistrar tray{
    9, "tray", [](Context&) {
      if (!graphical()) return CheckOutcome::not_applicable();
      switch (session_offers().tray) {
        case TrayMechanism::kStatusNotifier:
          return CheckOutcome::passed("StatusNotifierWatcher");
        case TrayMechanism::kXEmbed:
          return CheckOutcome::passed("XEmbed");
        case TrayMechanism::kNotificationArea:
          return CheckOutcome::passed("the notification area");
        case TrayMechanism::kNone:
          break;
      }
      // A missing tray is a problem: the hint names panels that provide one.
      return CheckOutcome::problem(
          "no panel shows tray icons (nobody owns org.kde.StatusNotifierWatcher); the window "
          "shows at start instead.",
          "Run a panel with a tray: swaybar with 'tray_output *', waybar's tray module, or on "
          "GNOME the AppIndicator extension.");
    }};

}  // namespace
}  // namespace murmelo::ctl
