#include "adapters/x11/keyboard_xtest.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#undef Status

#include <array>
#include <cstdlib>

#include "adapters/xkb/key_names.h"

namespace murmelo::platform {
namespace {

bool is_modifier_name(const std::string& key) {
  return key == "Control" || key == "Shift" || key == "Alt" || key == "Super";
}

// The keysym a key gives at its first level in `group`, with the key's own wrapping of groups it
// does not have.
KeySym keysym_at(XkbDescPtr keymap, KeyCode code, int group) {
  const int groups = XkbKeyNumGroups(keymap, code);
  if (groups == 0) return NoSymbol;
  if (group >= groups) group %= groups;
  return XkbKeySymEntry(keymap, code, 0, group);
}

}  // namespace

Result<std::unique_ptr<XTestKeyboard>> XTestKeyboard::open() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return fail("Simulated keys need an X display, and " +
                (name ? "\"" + std::string(name) + "\" cannot be opened." : "DISPLAY is not set."));
  }
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    XCloseDisplay(display);
    return fail("The X server does not offer the XTest extension, so keys cannot be simulated.");
  }
  return std::unique_ptr<XTestKeyboard>(new XTestKeyboard(display));
}

XTestKeyboard::XTestKeyboard(Display* display)
    : display_(display), masks_(x11::modifier_masks(display)) {
  // Our own fake events must not be held back by another client's grab of the server.
  XTestGrabControl(display_, True);
  // Told of every change of the keymap, so that it is read again only then.
  int opcode = 0, event_base = 0, error_base = 0;
  int major = XkbMajorVersion, minor = XkbMinorVersion;
  if (XkbQueryExtension(display_, &opcode, &event_base, &error_base, &major, &minor)) {
    const unsigned wanted = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
    if (XkbSelectEvents(display_, XkbUseCoreKbd, wanted, wanted)) xkb_event_type_ = event_base;
  }
}

void XTestKeyboard::forget_changed_maps() {
  // Without the notices nothing read before can be trusted.
  bool changed = xkb_event_type_ < 0;
  while (XEventsQueued(display_, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify || event.type == xkb_event_type_) changed = true;
  }
  if (!changed) return;
  if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
  keymap_ = nullptr;
  modifier_rows_.reset();
}

XkbDescPtr XTestKeyboard::keymap() {
  forget_changed_maps();
  if (keymap_ == nullptr) keymap_ = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd);
  return keymap_;
}

const XTestKeyboard::ModifierRows& XTestKeyboard::modifier_rows() {
  forget_changed_maps();
  if (!modifier_rows_) {
    ModifierRows rows;
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
      rows.per_row = map->max_keypermod;
      rows.codes.assign(map->modifiermap, map->modifiermap + 8 * map->max_keypermod);
      XFreeModifiermap(map);
    }
    modifier_rows_ = std::move(rows);
  }
  return *modifier_rows_;
}

XTestKeyboard::~XTestKeyboard() {
  std::lock_guard lock(mutex_);
  for (KeyCode code : pressed_) fake(code, false);
  if (XkbDescPtr keymap = XkbGetMap(display_, XkbKeySymsMask, XkbUseCoreKbd)) {
    for (const auto& [keysym, code] : borrowed_) {
      // Only where our symbol still is: a new layout may have given the key one of its own.
      if (keysym_at(keymap, code, 0) != keysym) continue;
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display_, code, 1, &none, 1);
    }
    XkbFreeKeyboard(keymap, 0, True);
  }
  if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
  XSync(display_, False);
  XCloseDisplay(display_);
}

Result<XTestKeyboard::KeyLocation> XTestKeyboard::locate(const std::string& key) {
  const KeySym keysym = xkb::keysym_of(key);
  if (keysym == NoSymbol) return fail("\"" + key + "\" is not a key.");

  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  const int active = state.group;
  XkbDescPtr keymap = this->keymap();
  if (keymap == nullptr) return fail("The keyboard layout cannot be read.");
  std::optional<KeyLocation> found;
  for (int code = keymap->min_key_code; code <= keymap->max_key_code && !found; ++code) {
    if (keysym_at(keymap, static_cast<KeyCode>(code), active) == keysym) {
      found = KeyLocation{static_cast<KeyCode>(code), std::nullopt};
    }
  }
  for (int code = keymap->min_key_code; code <= keymap->max_key_code && !found; ++code) {
    const auto key_code = static_cast<KeyCode>(code);
    for (int group = 0; group < XkbKeyNumGroups(keymap, key_code) && !found; ++group) {
      if (XkbKeySymEntry(keymap, key_code, 0, group) == keysym)
        found = KeyLocation{key_code, group};
    }
  }
  // A keycode lent before serves again while the keymap still has our symbol there (a new
  // layout wipes it).
  if (auto lent = borrowed_.find(keysym); !found && lent != borrowed_.end()) {
    if (keysym_at(keymap, lent->second, 0) == keysym)
      found = KeyLocation{lent->second, std::nullopt};
  }
  KeyCode spare = 0;
  // The highest keycode without symbols: the low ones belong to real keys.
  for (int code = keymap->max_key_code; code >= keymap->min_key_code && !found && spare == 0;
       --code) {
    if (XkbKeyNumGroups(keymap, static_cast<KeyCode>(code)) == 0)
      spare = static_cast<KeyCode>(code);
  }
  if (found) return *found;
  if (spare == 0) return fail("The keyboard layout has no " + key + " key and no spare key.");
  KeySym symbol = keysym;
  XChangeKeyboardMapping(display_, spare, 1, &symbol, 1);
  XSync(display_, False);
  forget_changed_maps();
  if (keymap_ != nullptr) XkbFreeKeyboard(keymap_, 0, True);
  keymap_ = nullptr;
  borrowed_[keysym] = spare;
  return KeyLocation{spare, std::nullopt};
}

void XTestKeyboard::fake(KeyCode code, bool down) {
  XTestFakeKeyEvent(display_, code, down ? True : False, CurrentTime);
}

std::vector<KeyCode> XTestKeyboard::held_modifier_keys(unsigned masks) {
  std::vector<KeyCode> held;
  std::array<char, 32> keys{};
  XQueryKeymap(display_, keys.data());
  const ModifierRows& rows = modifier_rows();
  for (int row = 0; row < 8; ++row) {
    if (row == LockMapIndex || !(masks & (1u << row))) continue;
    for (int column = 0; column < rows.per_row; ++column) {
      const KeyCode code = rows.codes[static_cast<std::size_t>(row * rows.per_row + column)];
      if (code != 0 && (keys[code / 8] & (1 << (code % 8)))) held.push_back(code);
    }
  }
  return held;
}

unsigned XTestKeyboard::wanted_modifiers(const KeyCombo& combo) {
  unsigned wanted = masks_.state_of(combo.modifiers);
  // Called right after locate(), whose round trip brought any notice of a change.
  const ModifierRows& rows = modifier_rows();
  for (int row = 0; row < 8; ++row) {
    for (int column = 0; column < rows.per_row; ++column) {
      if (pressed_.contains(rows.codes[static_cast<std::size_t>(row * rows.per_row + column)])) {
        wanted |= 1u << row;
      }
    }
  }
  return wanted;
}

Status XTestKeyboard::send_combo(const KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  const KeyLocation key = MURMELO_TRY(locate(combo.key));

  const unsigned wanted = wanted_modifiers(combo);
  const unsigned all = masks_.shift | masks_.control | masks_.alt | masks_.super | Mod1Mask |
                       Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  for (KeyCode code : held_modifier_keys(all & ~wanted & ~masks_.num_lock)) fake(code, false);

  std::vector<KeyCode> pressed_here;
  for (const auto& [bit, name] : {std::pair{kControl, "Control"}, std::pair{kShift, "Shift"},
                                  std::pair{kAlt, "Alt"}, std::pair{kSuper, "Super"}}) {
    if (!(combo.modifiers & bit) || !held_modifier_keys(masks_.state_of(bit)).empty()) continue;
    auto modifier = locate(name);
    if (!modifier.ok()) {
      for (KeyCode code : pressed_here) fake(code, false);
      XSync(display_, False);
      return fail(modifier.error());
    }
    fake(modifier->code, true);
    pressed_here.push_back(modifier->code);
  }

  XkbStateRec before{};
  if (key.group) {
    XkbGetState(display_, XkbUseCoreKbd, &before);
    XkbLockGroup(display_, XkbUseCoreKbd, static_cast<unsigned>(*key.group));
  }
  fake(key.code, true);
  fake(key.code, false);
  for (auto code = pressed_here.rbegin(); code != pressed_here.rend(); ++code) fake(*code, false);
  // The event carries the layout it was typed in, so the user's own comes back at once.
  if (key.group) XkbLockGroup(display_, XkbUseCoreKbd, before.locked_group);
  XSync(display_, False);
  return {};
}

Status XTestKeyboard::press_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  const KeyLocation location = MURMELO_TRY(locate(key));
  fake(location.code, true);
  pressed_.insert(location.code);
  XSync(display_, False);
  return {};
}

Status XTestKeyboard::release_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (is_modifier_name(key)) {
    // Every key of that modifier, whoever pressed it: none may stay down.
    const unsigned mask = masks_.state_of(key == "Control" ? kControl
                                          : key == "Shift" ? kShift
                                          : key == "Alt"   ? kAlt
                                                           : kSuper);
    for (KeyCode code : held_modifier_keys(mask)) {
      fake(code, false);
      pressed_.erase(code);
    }
    XSync(display_, False);
    return {};
  }
  const KeyLocation location = MURMELO_TRY(locate(key));
  fake(location.code, false);
  pressed_.erase(location.code);
  XSync(display_, False);
  return {};
}

bool XTestKeyboard::caps_lock_on() {
  std::lock_guard lock(mutex_);
  XkbStateRec state{};
  if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
  return (state.locked_mods & LockMask) != 0;
}

bool XTestKeyboard::any_key_held() {
  std::lock_guard lock(mutex_);
  char keys[32] = {};
  XQueryKeymap(display_, keys);
  for (int code = 0; code < 256; ++code) {
    if ((keys[code / 8] & (1 << (code % 8))) == 0) continue;
    // Keys this adapter holds itself are not the user's.
    if (!pressed_.contains(static_cast<KeyCode>(code))) return true;
  }
  return false;
}

Status XTestKeyboard::click_caps_lock() {
  std::lock_guard lock(mutex_);
  const KeyLocation caps = MURMELO_TRY(locate("CapsLock"));
  fake(caps.code, true);
  fake(caps.code, false);
  XSync(display_, False);
  return {};
}

}  // namespace murmelo::platform
