/*
 * Checks the two key translations in portal_keys. shortcut_trigger turns a KeyCombo into the text
 * form the shortcut portal takes, or nothing for a key it cannot name. input_event_code maps a key
 * name to a numeric code, or nothing. Each test runs a table of cases in one loop and streams the
 * key into any failure message.
 */
#include "adapters/freedesktop/portal_keys.h"

#include <gtest/gtest.h>

namespace murmelo::platform::portal {
namespace {

// Modifiers come out in the fixed order CTRL, ALT, SHIFT, LOGO, whatever order the flags were
// or'ed in. Letters come out lowercase, and F25 has no trigger.
TEST(PortalKeys, CombinationsInTheShortcutPortalsNotation) {
  const struct {
    KeyCombo combo;
    std::optional<std::string> trigger;
  } cases[] = {
      {{kControl | kAlt, "Space"}, "CTRL+ALT+space"},
      {{kControl | kShift, "V"}, "CTRL+SHIFT+v"},
      {{kAlt | kShift | kSuper | kControl, "7"}, "CTRL+ALT+SHIFT+LOGO+7"},
      {{kNoModifier, "F9"}, "F9"},
      {{kNoModifier, "CapsLock"}, "Caps_Lock"},
      {{kSuper, "PageDown"}, "LOGO+Page_Down"},
      {{kControl, "Quote"}, "CTRL+apostrophe"},
      {{kNoModifier, "Escape"}, "Escape"},
      {{kControl, "NoSuchKey"}, std::nullopt},
      {{kNoModifier, "F25"}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(shortcut_trigger(c.combo), c.trigger) << c.combo.key;
}

// Upper and lower case give the same code. The codes follow no alphabetical order and jump from
// F10 (68) to F11 (87), so each key is pinned on its own. F0, an unknown name and the empty string
// give nothing.
TEST(PortalKeys, KeysAsInputEventCodes) {
  const struct {
    const char* key;
    std::optional<std::uint32_t> code;
  } cases[] = {
      {"Control", 29},
      {"Shift", 42},
      {"Alt", 56},
      {"Super", 125},
      {"V", 47},
      {"C", 46},
      {"v", 47},
      {"Q", 16},
      {"P", 25},
      {"A", 30},
      {"L", 38},
      {"Z", 44},
      {"M", 50},
      {"1", 2},
      {"9", 10},
      {"0", 11},
      {"F1", 59},
      {"F10", 68},
      {"F11", 87},
      {"F12", 88},
      {"F13", 183},
      {"F24", 194},
      {"Space", 57},
      {"Enter", 28},
      {"Escape", 1},
      {"CapsLock", 58},
      {"Insert", 110},
      {"BracketLeft", 26},
      {"Period", 52},
      {"Tab", 15},
      {"F0", std::nullopt},
      {"Hyper", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(input_event_code(c.key), c.code) << c.key;
}

}  // namespace
}  // namespace murmelo::platform::portal
