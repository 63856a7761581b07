#include "platform/desktop_mechanisms.h"
#include "platform/display_session.h"

namespace murmelo::platform {

DisplaySession display_session() {
  return DisplaySession::kWindows;
}

// Every Windows desktop offers the same facilities to a program of the user's: nothing to ask.
DesktopMechanisms probe_desktop_mechanisms() {
  DesktopMechanisms offers;
  offers.session = DisplaySession::kWindows;
  offers.shortcut = ShortcutMechanism::kKeyboardHook;
  offers.keystroke = KeystrokeMechanism::kSendInput;
  offers.clipboard = ClipboardMechanism::kWindowsClipboard;
  offers.focus = FocusMechanism::kForegroundWindow;
  offers.indicator = IndicatorMechanism::kTopmostWindow;
  offers.tray = TrayMechanism::kNotificationArea;
  return offers;
}

}  // namespace murmelo::platform
