#pragma once

// The dictation shortcut driven from outside (`murmeloctl dictate`, the program's actions on the
// session bus), for desktops whose own key bindings must start it. Kept apart from the shortcuts
// themselves so that the light `murmeloctl` front, which a key binding starts at every press,
// links nothing else.

#include <optional>
#include <string_view>

namespace murmelo::dictation {

enum class DictateCommand {
  kToggle,  // a press of the dictation shortcut in toggle mode
  kStart,   // a press in hold mode: starts when nothing records
  kStop,    // a release in hold mode: stops a running dictation
  kCancel,  // Escape: cancels a running recording other than a meeting
};

// "toggle", "start", "stop", "cancel"; nothing for other words.
std::optional<DictateCommand> parse_dictate_command(std::string_view word);

}  // namespace murmelo::dictation
