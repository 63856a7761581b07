/*
 * Turns the dictation shortcut into binding lines that run murmeloctl from the user's compositor.
 * It applies when the shortcut road's mechanism is a compositor binding. The shortcut is parsed
 * into a key combination, with fallbacks, and its modifiers and key are rewritten in sway's or
 * Hyprland's syntax using xkb keysym names. Each line runs murmeloctl dictate toggle, or start and
 * stop for hold-to-talk. murmeloctl_command supplies the path to put in those lines, shell-quoted
 * when needed, and shortcut_road_state packs the lines for the settings page.
 */
#include "backend/shortcut_road.h"

#include <string_view>
#include <system_error>

#include "base/path_text.h"
#include "dictation/accelerator.h"
#include "dictation/shortcuts.h"

namespace murmelo::backend {
namespace {

using platform::Compositor;
using platform::KeyCombo;

// Bound with no modifiers whenever the shortcut text cannot be parsed.
constexpr std::string_view kFallbackKey = "F9";

// Both compositors look keys up by their xkb keysym names.
std::string keysym_name(const std::string& key) {
  // Key names that differ from their keysym names. Names not listed here pass through to the
  // checks below.
  static constexpr std::pair<std::string_view, std::string_view> kRenamed[] = {
      {"Space", "space"},
      {"CapsLock", "Caps_Lock"},
      {"Enter", "Return"},
      {"Backspace", "BackSpace"},
      {"PageUp", "Prior"},
      {"PageDown", "Next"},
      {"Comma", "comma"},
      {"Period", "period"},
      {"Minus", "minus"},
      {"Equal", "equal"},
      {"Semicolon", "semicolon"},
      {"Quote", "apostrophe"},
      {"Slash", "slash"},
      {"Backslash", "backslash"},
      {"Backquote", "grave"},
      {"BracketLeft", "bracketleft"},
      {"BracketRight", "bracketright"},
  };
  for (const auto& [name, keysym] : kRenamed) {
    if (key == name) return std::string(keysym);
  }
  // Letters by their lower-case keysym, as a key without Shift gives them.
  if (key.size() == 1 && key[0] >= 'A' && key[0] <= 'Z') return std::string(1, key[0] - 'A' + 'a');
  // Any other name, such as F9 or a digit, is used unchanged.
  return key;
}

KeyCombo combo_of(std::string_view shortcut) {
  Result<KeyCombo> parsed = dictation::parse_accelerator(shortcut);
  // Even an unparseable shortcut yields a binding, on plain F9.
  if (!parsed.ok()) return KeyCombo{platform::kNoModifier, std::string(kFallbackKey)};
  // A compositor locks Caps Lock on every press of a binding to it, and nothing on Wayland can
  // unlock it again, so the bindings take the key the program itself falls back to.
  if (parsed->key == "CapsLock") {
    // If the Caps Lock fallback itself fails to parse, the Caps Lock combo is kept as parsed.
    if (Result<KeyCombo> fallback = dictation::parse_accelerator(dictation::kCapsLockFallback);
        fallback.ok()) {
      return *fallback;
    }
  }
  return *parsed;
}

// sway: "Mod4+Ctrl+Shift+space".
std::string sway_keys(const KeyCombo& combo) {
  std::string keys;
  // Modifiers always come out in the fixed order Super, Ctrl, Alt, Shift, whatever their order in
  // the shortcut, with Super written as Mod4. Example: Shift+Ctrl+Space gives "Ctrl+Shift+space".
  if (combo.modifiers & platform::kSuper) keys += "Mod4+";
  if (combo.modifiers & platform::kControl) keys += "Ctrl+";
  if (combo.modifiers & platform::kAlt) keys += "Alt+";
  if (combo.modifiers & platform::kShift) keys += "Shift+";
  return keys + keysym_name(combo.key);
}

// Hyprland: "SUPER CTRL, space" (the modifiers may be empty: ", F9").
std::string hyprland_keys(const KeyCombo& combo) {
  std::string modifiers;
  // Joins modifier names with single spaces. With no modifiers the result starts at the comma, as
  // in ", F9".
  const auto add = [&](std::string_view name) {
    if (!modifiers.empty()) modifiers += ' ';
    modifiers += name;
  };
  if (combo.modifiers & platform::kSuper) add("SUPER");
  if (combo.modifiers & platform::kControl) add("CTRL");
  if (combo.modifiers & platform::kAlt) add("ALT");
  if (combo.modifiers & platform::kShift) add("SHIFT");
  return modifiers + ", " + keysym_name(combo.key);
}

// Characters a shell reads literally. Any other character in the path, a space included, makes
// murmeloctl_command quote the whole path.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("/._-+").find(c) != std::string_view::npos;
}

}  // namespace

std::string murmeloctl_command(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path candidate = folder / "murmeloctl";
  // Without an absolute folder that holds a regular murmeloctl file, the lines use the bare name
  // and rely on the search path. The error_code overload keeps is_regular_file from throwing.
  if (folder.empty() || !folder.is_absolute() ||
      !std::filesystem::is_regular_file(candidate, error)) {
    return "murmeloctl";
  }
  const std::string path = path_utf8(candidate);
  bool needs_quotes = false;
  for (char c : path) needs_quotes = needs_quotes || !plain(c);
  if (!needs_quotes) return path;
  // Every shell the bindings go through (sway's and Hyprland's exec, GNOME's command) reads
  // single quotes; a quote inside closes, escapes and reopens them.
  std::string quoted = "'";
  // Example: /opt/it's becomes '/opt/it'\''s'.
  for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The compositor name the settings page receives; other wlroots and unknown compositors both
// report "other".
std::string_view compositor_key(Compositor compositor) {
  switch (compositor) {
    case Compositor::kSway:
      return "sway";
    case Compositor::kHyprland:
      return "hyprland";
    case Compositor::kKde:
      return "kde";
    case Compositor::kGnome:
      return "gnome";
    case Compositor::kOtherWlroots:
    case Compositor::kUnknown:
      break;
  }
  return "other";
}

std::vector<std::string> binding_lines(Compositor compositor, std::string_view murmeloctl,
                                       std::string_view shortcut, bool hold_to_talk) {
  // The trailing space lets each case append toggle, start or stop.
  const std::string dictate = std::string(murmeloctl) + " dictate ";
  const KeyCombo combo = combo_of(shortcut);
  switch (compositor) {
    case Compositor::kSway: {
      const std::string keys = sway_keys(combo);
      if (!hold_to_talk) return {"bindsym " + keys + " exec " + dictate + "toggle"};
      // --no-repeat stops a held key from repeating start, and --release runs stop when the key
      // comes up.
      return {"bindsym --no-repeat " + keys + " exec " + dictate + "start",
              "bindsym --release " + keys + " exec " + dictate + "stop"};
    }
    case Compositor::kHyprland: {
      const std::string keys = hyprland_keys(combo);
      if (!hold_to_talk) return {"bind = " + keys + ", exec, " + dictate + "toggle"};
      // bindr is Hyprland's binding that fires on key release, so stop runs when the key is let
      // go.
      return {"bind = " + keys + ", exec, " + dictate + "start",
              "bindr = " + keys + ", exec, " + dictate + "stop"};
    }
    case Compositor::kKde:
    case Compositor::kGnome:
      // KDE and GNOME get the toggle command alone, even with hold-to-talk on, and no key syntax
      // at all.
      return {dictate + "toggle"};
    case Compositor::kOtherWlroots:
    case Compositor::kUnknown:
      break;
  }
  // Other compositors get bare commands for the user to bind: one toggle line, or start and stop
  // lines for hold-to-talk.
  if (!hold_to_talk) return {dictate + "toggle"};
  return {dictate + "start", dictate + "stop"};
}

json shortcut_road_state(const ShortcutRoad& road, const store::Settings& settings) {
  // Any other mechanism reports binding false and nothing else.
  if (road.mechanism != platform::ShortcutMechanism::kCompositorBinding) {
    return {{"binding", false}};
  }
  json lines = json::array();
  for (std::string& line :
       binding_lines(road.compositor, road.murmeloctl, settings.shortcut, settings.hold_to_talk)) {
    lines.push_back(std::move(line));
  }
  return {{"binding", true},
          {"compositor", std::string(compositor_key(road.compositor))},
          {"hold", settings.hold_to_talk},
          {"lines", std::move(lines)}};
}

}  // namespace murmelo::backend
