/*
 * Parses a shortcut string into a KeyCombo: parse_accelerator() splits the trimmed text at '+',
 * reads every part but the last as a modifier bit through modifier_of() and the last as a
 * canonical key name through key_of(), and fails with a text naming the first part that does not
 * fit. Spellings are compared in lower case, and several spellings share one modifier or key.
 * same_shortcut() compares two strings by their parsed combinations.
 */
#include "dictation/accelerator.h"

#include <array>
#include <cctype>
#include <string>
#include <utility>

#include "base/ascii.h"
#include "base/text.h"

namespace murmelo::dictation {
namespace {

// Expects a name already lower-cased; "altgr" gives the same bit as "alt". Unknown names give
// kNoModifier.
std::uint8_t modifier_of(const std::string& name) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 12> kModifiers{{
      {"commandorcontrol", platform::kControl},
      {"cmdorctrl", platform::kControl},
      {"control", platform::kControl},
      {"ctrl", platform::kControl},
      {"shift", platform::kShift},
      {"alt", platform::kAlt},
      {"option", platform::kAlt},
      {"altgr", platform::kAlt},
      {"super", platform::kSuper},
      {"meta", platform::kSuper},
      {"command", platform::kSuper},
      {"cmd", platform::kSuper},
  }};
  for (const auto& [spelling, modifier] : kModifiers) {
    if (name == spelling) return modifier;
  }
  return platform::kNoModifier;
}

// The canonical key name, or empty when the name is no key we know.
std::string key_of(std::string_view original) {
  // A single letter becomes its capital and a digit stays; any other single character, such as
  // ",", falls through to the table below.
  if (original.size() == 1) {
    const auto c = static_cast<unsigned char>(original[0]);
    if (std::isalpha(c)) return std::string(1, static_cast<char>(std::toupper(c)));
    if (std::isdigit(c)) return std::string(original);
  }
  const std::string name = ascii_lower(original);
  // "f13" gives "F13"; "f25", "f0", "f01" and "fx" give nothing. No table name has two or three
  // letters starting with 'f', so returning here loses no key.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) return {};
      number = number * 10 + (name[i] - '0');
    }
    if (number >= 1 && number <= 24 && name[1] != '0') return "F" + std::to_string(number);
    return {};
  }
  // A '+' can never reach this table, since it splits the string, so the key is spelled "plus",
  // which gives "Equal".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 46> kNames{{
      {"space", "Space"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"capslock", "CapsLock"},
      {"tab", "Tab"},
      {"enter", "Enter"},
      {"return", "Enter"},
      {"backspace", "Backspace"},
      {"delete", "Delete"},
      {"del", "Delete"},
      {"insert", "Insert"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "PageUp"},
      {"pagedown", "PageDown"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"arrowup", "Up"},
      {"arrowdown", "Down"},
      {"arrowleft", "Left"},
      {"arrowright", "Right"},
      {",", "Comma"},
      {"comma", "Comma"},
      {".", "Period"},
      {"period", "Period"},
      {"-", "Minus"},
      {"minus", "Minus"},
      {"=", "Equal"},
      {"equal", "Equal"},
      {";", "Semicolon"},
      {"semicolon", "Semicolon"},
      {"'", "Quote"},
      {"quote", "Quote"},
      {"/", "Slash"},
      {"slash", "Slash"},
      {"\\", "Backslash"},
      {"backslash", "Backslash"},
      {"`", "Backquote"},
      {"backquote", "Backquote"},
      {"[", "BracketLeft"},
      {"bracketleft", "BracketLeft"},
      {"]", "BracketRight"},
      {"bracketright", "BracketRight"},
      {"plus", "Equal"},
  }};
  for (const auto& [spelling, canonical] : kNames) {
    if (name == spelling) return std::string(canonical);
  }
  return {};
}

}  // namespace

// Each part is trimmed, so "Ctrl + Alt + T" parses like "Ctrl+Alt+T": Ctrl and Alt set their bits
// and "T" becomes the key.
Result<platform::KeyCombo> parse_accelerator(std::string_view accelerator) {
  const std::string whole = text::trim(accelerator);
  if (whole.empty()) return fail("The shortcut is empty.");
  platform::KeyCombo combo;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = whole.find('+', start);
    const bool last = plus == std::string::npos;
    const std::string part =
        text::trim(std::string_view(whole).substr(start, last ? std::string::npos : plus - start));
    // A doubled or trailing '+', as in "Ctrl++A" or "Ctrl+", leaves an empty part.
    if (part.empty()) return fail("\"" + whole + "\" has an empty part.");
    if (last) {
      combo.key = key_of(part);
      if (combo.key.empty()) {
        // "Ctrl+Shift" ends in a modifier, so the text says a key is missing instead of calling
        // Shift no key.
        return fail(modifier_of(ascii_lower(part)) != platform::kNoModifier
                        ? "\"" + whole + "\" has no key after its modifiers."
                        : "\"" + part + "\" is not a key.");
      }
      return combo;
    }
    const std::uint8_t modifier = modifier_of(ascii_lower(part));
    if (modifier == platform::kNoModifier) {
      return fail("\"" + part + "\" is not a modifier; use Ctrl, Alt, Shift or Super.");
    }
    // Bits are or-ed, so a repeated modifier as in "Ctrl+Ctrl+A" counts once.
    combo.modifiers |= modifier;
    start = plus + 1;
  }
}

bool same_shortcut(std::string_view a, std::string_view b) {
  auto left = parse_accelerator(a);
  auto right = parse_accelerator(b);
  // Keys are canonical, so "CmdOrCtrl+Esc" and "ctrl+escape" compare equal.
  if (left.ok() && right.ok()) return left.value() == right.value();
  return a == b;
}

}  // namespace murmelo::dictation
