/*
 * Sends simulated keys through SendInput, each event built by key_event by scan code from the
 * focused window's layout and marked with kOwnInputMark. send_combo packs a whole combination into
 * one batch: wanted modifiers that are not down are pressed, held modifiers that are not wanted
 * are released, the key is tapped, and the added modifiers are let go in reverse order. press_key
 * and release_key keep pressed_ in step with the keys this adapter holds down, and the destructor
 * releases whatever is left. Every member that reads pressed_ or sends takes mutex_ first, which
 * send expects to be held.
 */
#include "adapters/windows/keyboard_sendinput.h"

#include <array>

#include "adapters/windows/key_codes_windows.h"
#include "adapters/windows/system_error_text.h"

namespace murmelo::platform {
namespace {

using windows_keys::kOwnInputMark;

// Both sides of one modifier, so that its KeyCombo bit can be matched against either virtual key.
struct ModifierKeys {
  Modifier bit;
  std::array<std::uint8_t, 2> keys;  // left, right
};
// Modifiers are pressed in this order (Control, Shift, Alt, Super), and send_combo releases the
// ones it added in reverse.
constexpr std::array<ModifierKeys, 4> kModifierKeys{{{kControl, {VK_LCONTROL, VK_RCONTROL}},
                                                     {kShift, {VK_LSHIFT, VK_RSHIFT}},
                                                     {kAlt, {VK_LMENU, VK_RMENU}},
                                                     {kSuper, {VK_LWIN, VK_RWIN}}}};

// The high bit of GetAsyncKeyState's result is set while the key is down at the moment of the
// call.
bool key_down(int virtual_key) {
  return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

// The layout of the window the keys go to: each thread has its own.
HKL focused_layout() {
  const HWND window = GetForegroundWindow();
  // Without a foreground window the thread is 0, and GetKeyboardLayout(0) gives the calling
  // thread's own layout.
  const DWORD thread = window != nullptr ? GetWindowThreadProcessId(window, nullptr) : 0;
  return GetKeyboardLayout(thread);
}

// Sent by virtual key alone, with no scan code, since the mask key belongs to no layout; it still
// carries the mark so the hook lets it pass.
INPUT mask_key(bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = windows_keys::kMenuMaskKey;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  input.ki.dwExtraInfo = kOwnInputMark;
  return input;
}

}  // namespace

// Keys whose scan code the current layout lacks are skipped, and a failed send is ignored, since a
// destructor cannot report it.
SendInputKeyboard::~SendInputKeyboard() {
  std::lock_guard lock(mutex_);
  std::vector<INPUT> inputs;
  const HKL layout = focused_layout();
  for (std::uint8_t virtual_key : pressed_) {
    if (auto up = key_event(virtual_key, false, layout); up.ok()) inputs.push_back(*up);
  }
  (void)send(std::move(inputs));
}

// The extended flag tells a right-hand modifier or an editing key from the key that shares its
// scan code on the left or on the number pad.
Result<INPUT> SendInputKeyboard::key_event(std::uint8_t virtual_key, bool down, HKL layout) {
  const auto scan = windows_keys::scan_code_of(virtual_key, layout);
  if (!scan) {
    const std::string name = windows_keys::key_name_of(virtual_key);
    return fail("The keyboard layout has no " + name + " key.");
  }
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  input.ki.wScan = scan->code;
  input.ki.dwFlags = KEYEVENTF_SCANCODE | (scan->extended ? KEYEVENTF_EXTENDEDKEY : 0) |
                     (down ? 0 : KEYEVENTF_KEYUP);
  input.ki.dwExtraInfo = kOwnInputMark;
  return input;
}

Status SendInputKeyboard::send(std::vector<INPUT> inputs) {
  // An empty batch succeeds without calling SendInput, as in the destructor when nothing is held.
  if (inputs.empty()) return {};
  const UINT sent =
      SendInput(static_cast<UINT>(inputs.size()), inputs.data(), static_cast<int>(sizeof(INPUT)));
  // Refused as a whole, for example by a window of higher integrity in front.
  if (sent != inputs.size()) return fail("Could not send keys: " + last_error_text());
  return {};
}

Status SendInputKeyboard::send_combo(const KeyCombo& combo) {
  const std::uint8_t virtual_key = windows_keys::virtual_key_of(combo.key);
  if (virtual_key == 0) return fail("\"" + combo.key + "\" is not a key.");
  std::lock_guard lock(mutex_);
  const HKL layout = focused_layout();
  std::vector<INPUT> inputs;
  std::vector<INPUT> releases;  // of the modifiers pressed here, after the key

  // Modifiers that press_key holds count as wanted, so the loop below never releases them.
  // Example: after press_key("Shift"), Control+V has wanted = Control|Shift and Shift stays down.
  std::uint8_t wanted = combo.modifiers;
  for (const ModifierKeys& modifier : kModifierKeys) {
    for (std::uint8_t key : modifier.keys) {
      if (pressed_.contains(key)) wanted |= modifier.bit;
    }
  }
  // Only the combination's own modifiers are pressed here, and only when neither side is down; the
  // left key is used, and its release is queued.
  for (const ModifierKeys& modifier : kModifierKeys) {
    if (!(combo.modifiers & modifier.bit)) continue;
    if (key_down(modifier.keys[0]) || key_down(modifier.keys[1])) continue;
    inputs.push_back(MURMELO_TRY(key_event(modifier.keys[0], true, layout)));
    releases.push_back(MURMELO_TRY(key_event(modifier.keys[0], false, layout)));
  }
  // Every side that is down of a modifier that is not wanted is released and never pressed again.
  std::vector<INPUT> unwanted;
  bool menu_key = false;
  for (const ModifierKeys& modifier : kModifierKeys) {
    if (wanted & modifier.bit) continue;
    for (std::uint8_t key : modifier.keys) {
      if (!key_down(key)) continue;
      unwanted.push_back(MURMELO_TRY(key_event(key, false, layout)));
      menu_key |= modifier.bit == kAlt || modifier.bit == kSuper;
    }
  }
  // The mask tap goes before the releases so that it falls between the user's press of Alt or
  // Super and its release.
  if (menu_key) {
    inputs.push_back(mask_key(true));
    inputs.push_back(mask_key(false));
  }
  // Batch order, for Control+V while left Alt is held: LCONTROL down, mask down and up, LMENU up,
  // V down, V up, LCONTROL up. A key missing from the layout fails before anything is sent.
  inputs.insert(inputs.end(), unwanted.begin(), unwanted.end());
  inputs.push_back(MURMELO_TRY(key_event(virtual_key, true, layout)));
  inputs.push_back(MURMELO_TRY(key_event(virtual_key, false, layout)));
  inputs.insert(inputs.end(), releases.rbegin(), releases.rend());
  return send(std::move(inputs));
}

// pressed_ records the key only after the send succeeded; pressing a held key again sends another
// press but keeps one entry.
Status SendInputKeyboard::press_key(const std::string& key) {
  const std::uint8_t virtual_key = windows_keys::virtual_key_of(key);
  if (virtual_key == 0) return fail("\"" + key + "\" is not a key.");
  std::lock_guard lock(mutex_);
  MURMELO_TRY(send({MURMELO_TRY(key_event(virtual_key, true, focused_layout()))}));
  pressed_.insert(virtual_key);
  return {};
}

// A modifier releases each side that was named, is down, or is held by this adapter; any other key
// gets its release even if it is not down.
Status SendInputKeyboard::release_key(const std::string& key) {
  const std::uint8_t virtual_key = windows_keys::virtual_key_of(key);
  if (virtual_key == 0) return fail("\"" + key + "\" is not a key.");
  std::lock_guard lock(mutex_);
  const HKL layout = focused_layout();
  std::vector<INPUT> inputs;
  const Modifier modifier = windows_keys::modifier_of(virtual_key);
  if (modifier == kNoModifier) {
    inputs.push_back(MURMELO_TRY(key_event(virtual_key, false, layout)));
  } else {
    // Both keys of the modifier, whoever pressed them: none may stay down.
    for (const ModifierKeys& keys : kModifierKeys) {
      if (keys.bit != modifier) continue;
      for (std::uint8_t side : keys.keys) {
        if (side == virtual_key || key_down(side) || pressed_.contains(side)) {
          inputs.push_back(MURMELO_TRY(key_event(side, false, layout)));
          pressed_.erase(side);
        }
      }
    }
  }
  // The key is forgotten before sending, so a failed release still leaves pressed_ without it.
  pressed_.erase(virtual_key);
  return send(std::move(inputs));
}

// The low bit of GetKeyState is the Caps Lock toggle; no lock is needed since pressed_ is not
// read.
bool SendInputKeyboard::caps_lock_on() {
  // A thread that reads no key messages of its own (the program's workers) is brought up to the
  // system's state when it asks.
  return (GetKeyState(VK_CAPITAL) & 1) != 0;
}

// Checks every code from 1 to 0xFE and returns at the first key found down that press_key does not
// hold.
bool SendInputKeyboard::any_key_held() {
  std::lock_guard lock(mutex_);
  for (int virtual_key = 1; virtual_key < 0xFF; ++virtual_key) {
    switch (virtual_key) {
      // The mouse's buttons are no keys; Shift, Control and Alt are asked by their sides.
      case VK_LBUTTON:
      case VK_RBUTTON:
      case VK_MBUTTON:
      case VK_XBUTTON1:
      case VK_XBUTTON2:
      case VK_SHIFT:
      case VK_CONTROL:
      case VK_MENU:
        continue;
      default:
        break;
    }
    // Keys this adapter holds itself are not the user's.
    if (key_down(virtual_key) && !pressed_.contains(static_cast<std::uint8_t>(virtual_key))) {
      return true;
    }
  }
  return false;
}

// A press and release in one batch toggle Caps Lock once; nothing is sent when the layout has no
// scan code for it.
Status SendInputKeyboard::click_caps_lock() {
  std::lock_guard lock(mutex_);
  const HKL layout = focused_layout();
  return send({MURMELO_TRY(key_event(VK_CAPITAL, true, layout)),
               MURMELO_TRY(key_event(VK_CAPITAL, false, layout))});
}

}  // namespace murmelo::platform
