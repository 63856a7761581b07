/*
 * Checks that key names map to virtual keys and back, and what scan code each key has in the US
 * layout. Each listed name must give a nonzero code that no other listed name gives, and that code
 * must give back the same name. Lowercase letters and right-hand modifiers come back to the shared
 * name.
 */
#include "adapters/windows/key_codes_windows.h"

#include <gtest/gtest.h>

#include <set>

namespace murmelo::platform::windows_keys {
namespace {

// Adding a name here checks both its uniqueness and its round trip.
const char* const kNames[] = {
    "A",      "Z",      "0",         "9",         "F1",          "F12",          "F24",
    "Space",  "Escape", "CapsLock",  "Tab",       "Enter",       "Backspace",    "Delete",
    "Insert", "Home",   "End",       "PageUp",    "PageDown",    "Up",           "Down",
    "Left",   "Right",  "Comma",     "Period",    "Minus",       "Equal",        "Semicolon",
    "Quote",  "Slash",  "Backslash", "Backquote", "BracketLeft", "BracketRight", "Control",
    "Shift",  "Alt",    "Super"};

TEST(WindowsKeyCodes, EveryNameHasAKeyOfItsOwnAndComesBack) {
  std::set<std::uint8_t> codes;
  for (const char* name : kNames) {
    const std::uint8_t code = virtual_key_of(name);
    ASSERT_NE(code, 0) << name;
    // insert returns false on a repeat, so two names sharing one key fail here.
    EXPECT_TRUE(codes.insert(code).second) << name;
    EXPECT_EQ(key_name_of(code), name);
  }
  EXPECT_EQ(virtual_key_of("v"), 'V');
  EXPECT_EQ(key_name_of(VK_RCONTROL), "Control");
  // F0 and F25 fall just outside F1 to F24, and the empty name must also give 0.
  for (const char* unknown : {"F0", "F25", "Fx", "Hyper", ""})
    EXPECT_EQ(virtual_key_of(unknown), 0) << unknown;
}

// Keys that share their scan code with one of the number pad (Left and 4, Delete and the decimal
// point) or a left modifier are told apart by the extended flag.
TEST(WindowsKeyCodes, ScanCodesInTheUsLayoutAndTheExtendedFlag) {
  // Loaded by name so the expected codes hold whatever layout the test machine uses.
  const HKL us = LoadKeyboardLayoutW(L"00000409", 0);
  struct Case {
    std::uint8_t key;
    std::uint16_t code;
    bool extended;
  };
  for (const Case& expected :
       {Case{'V', 0x2F, false}, Case{VK_SPACE, 0x39, false}, Case{VK_LCONTROL, 0x1D, false},
        Case{VK_RCONTROL, 0x1D, true}, Case{VK_LEFT, 0x4B, true}, Case{VK_DELETE, 0x53, true},
        Case{VK_LWIN, 0x5B, true}, Case{VK_CAPITAL, 0x3A, false}}) {
    SCOPED_TRACE(expected.key);
    const auto scan = scan_code_of(expected.key, us);
    ASSERT_TRUE(scan.has_value());
    EXPECT_EQ(scan->code, expected.code);
    EXPECT_EQ(scan->extended, expected.extended);
  }
}

}  // namespace
}  // namespace murmelo::platform::windows_keys
