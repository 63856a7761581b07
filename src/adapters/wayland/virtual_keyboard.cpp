#include "adapters/wayland/virtual_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "adapters/wayland/protocols/virtual-keyboard-unstable-v1.h"
#include "adapters/wayland/wayland_connection.h"
#include "adapters/xkb/key_names.h"

namespace murmelo::platform {

// Xkb keycodes are evdev codes plus 8; the protocol speaks evdev codes.
constexpr xkb_keycode_t kEvdevOffset = 8;

struct WaylandVirtualKeyboard::Session {
  // Served on the caller's thread (under the adapter's lock): a key waits for its roundtrip anyway.
  std::unique_ptr<WaylandConnection> connection;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard = nullptr;
  zwp_virtual_keyboard_manager_v1* manager = nullptr;
  zwp_virtual_keyboard_v1* virtual_keyboard = nullptr;
  xkb_context* context = nullptr;
  xkb_keymap* keymap = nullptr;
  xkb_state* state = nullptr;  // the virtual keyboard's own modifiers and layout
  std::string keymap_text;     // what `keymap` was made from
  bool keymap_sent = false;
  bool seat_has_keyboard = false;
  std::set<xkb_keycode_t> pressed;  // down by press_key, until release_key

  ~Session() {
    if (state != nullptr) xkb_state_unref(state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    if (context != nullptr) xkb_context_unref(context);
    if (virtual_keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(virtual_keyboard);
    if (manager != nullptr) zwp_virtual_keyboard_manager_v1_destroy(manager);
    if (keyboard != nullptr) wl_keyboard_destroy(keyboard);
    if (seat != nullptr) wl_seat_destroy(seat);
  }

  // The keymap of the user's keyboard (a new layout replaces the one before), which the virtual
  // keyboard gets before its next key. The compositor hands the keymap of whichever keyboard of
  // the seat was used last to every client, our own included: the one we sent comes back, and is
  // no change, and another program's virtual keyboard may bring a keymap of a few keys of its own
  // (wtype's), which is no layout of the user's and is left alone.
  void use_keymap(std::string text) {
    if (text == keymap_text) return;
    xkb_keymap* fresh = xkb_keymap_new_from_string(context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                   XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (fresh == nullptr) return;
    if (keymap != nullptr && !has_clipboard_keys(fresh)) {
      xkb_keymap_unref(fresh);
      return;
    }
    if (state != nullptr) xkb_state_unref(state);
    if (keymap != nullptr) xkb_keymap_unref(keymap);
    keymap = fresh;
    state = xkb_state_new(keymap);
    keymap_text = std::move(text);
    keymap_sent = false;
  }

  Status roundtrip() { return connection->roundtrip(); }

  Status send_keymap() {
    if (keymap_sent) return {};
    if (keymap == nullptr) return fail("No keyboard layout is known.");
    // The text with its closing NUL, as the compositor passes keymaps on.
    const char* text = keymap_text.c_str();
    const std::size_t size = keymap_text.size() + 1;
    const int fd = memfd_create("murmelo-keymap", MFD_CLOEXEC);
    bool written = fd >= 0;
    for (std::size_t done = 0; written && done < size;) {
      const ssize_t wrote = ::write(fd, text + done, size - done);
      if (wrote < 0 && errno == EINTR) continue;
      written = wrote > 0;
      if (written) done += static_cast<std::size_t>(wrote);
    }
    if (!written) {
      if (fd >= 0) ::close(fd);
      return fail(
          "The keyboard layout cannot be handed over: " + std::string(std::strerror(errno)) + ".");
    }
    zwp_virtual_keyboard_v1_keymap(virtual_keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    ::close(fd);
    keymap_sent = true;
    return {};
  }

  struct Location {
    xkb_keycode_t code;
    xkb_layout_index_t layout;
  };

  // Whether a keymap has what a paste and a copy need.
  static bool has_clipboard_keys(xkb_keymap* candidate) {
    for (xkb_keysym_t keysym : {XKB_KEY_Control_L, XKB_KEY_Shift_L, XKB_KEY_v, XKB_KEY_c}) {
      if (!locate_in(candidate, keysym)) return false;
    }
    return true;
  }

  std::optional<Location> locate(xkb_keysym_t keysym) const { return locate_in(keymap, keysym); }

  // The key that gives `keysym` without Shift: in the first layout, else in the first that has it.
  static std::optional<Location> locate_in(xkb_keymap* keymap, xkb_keysym_t keysym) {
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
      for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap);
           code <= xkb_keymap_max_keycode(keymap); ++code) {
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, layout, 0, &syms);
        for (int i = 0; i < count; ++i) {
          if (syms[i] == keysym) return Location{code, layout};
        }
      }
    }
    return std::nullopt;
  }

  static std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  }

  void send_modifiers(xkb_layout_index_t layout) {
    zwp_virtual_keyboard_v1_modifiers(
        virtual_keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
        xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED), layout);
  }

  // One key down or up, with the modifier state it leaves behind.
  void key(const Location& where, bool down) {
    xkb_state_update_key(state, where.code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (where.layout != 0) send_modifiers(where.layout);
    zwp_virtual_keyboard_v1_key(
        virtual_keyboard, now_ms(), where.code - kEvdevOffset,
        down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    send_modifiers(0);
  }

  Result<Location> locate_named(const std::string& name) {
    const std::uint32_t keysym = xkb::keysym_of(name);
    if (keysym == XKB_KEY_NoSymbol) return fail("\"" + name + "\" is not a key.");
    MURMELO_TRY(send_keymap());
    const std::optional<Location> found = locate(keysym);
    if (!found) return fail("The keyboard layout has no key \"" + name + "\".");
    return *found;
  }
};

namespace {

using Session = WaylandVirtualKeyboard::Session;

void on_keymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  auto* session = static_cast<Session*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      // The text ends with a NUL within `size`.
      const char* text = static_cast<const char*>(mapped);
      session->use_keymap(std::string(text, strnlen(text, size)));
      munmap(mapped, size);
    }
  }
  ::close(fd);
}
void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) {}
void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener kKeyboardListener{on_keymap, on_enter,     on_leave,
                                             on_key,    on_modifiers, on_repeat_info};

void on_capabilities(void* data, wl_seat* seat, std::uint32_t capabilities) {
  auto* session = static_cast<Session*>(data);
  session->seat_has_keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (session->seat_has_keyboard && session->keyboard == nullptr) {
    session->keyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(session->keyboard, &kKeyboardListener, session);
  }
}
void on_seat_name(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{on_capabilities, on_seat_name};

}  // namespace

Result<std::unique_ptr<WaylandVirtualKeyboard>> WaylandVirtualKeyboard::open(
    const std::string& socket) {
  auto session = std::make_unique<Session>();
  session->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  if (session->context == nullptr) return fail("The keyboard layouts cannot be read.");
  Session* const bound = session.get();
  session->connection = MURMELO_TRY(WaylandConnection::open(
      socket, "Simulated keys",
      [bound](wl_registry* registry, std::uint32_t name, std::string_view interface,
              std::uint32_t version) {
        if (interface == wl_seat_interface.name && bound->seat == nullptr) {
          bound->seat = static_cast<wl_seat*>(
              wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
          wl_seat_add_listener(bound->seat, &kSeatListener, bound);
        } else if (interface == zwp_virtual_keyboard_manager_v1_interface.name) {
          bound->manager = static_cast<zwp_virtual_keyboard_manager_v1*>(
              wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
      }));
  // The seat's capabilities, then the keyboard's keymap.
  for (int i = 0; i < 2; ++i) MURMELO_TRY(session->roundtrip());
  if (session->manager == nullptr || session->seat == nullptr) {
    return fail("This Wayland compositor offers no virtual keyboard to simulate keys with.");
  }
  if (session->keymap == nullptr) {
    // A seat without a keyboard of its own: the layout the environment names, or XKB's default.
    if (xkb_keymap* named =
            xkb_keymap_new_from_names(session->context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS)) {
      char* text = xkb_keymap_get_as_string(named, XKB_KEYMAP_FORMAT_TEXT_V1);
      xkb_keymap_unref(named);
      if (text != nullptr) session->use_keymap(text);
      std::free(text);
    }
  }
  if (session->keymap == nullptr) return fail("No keyboard layout is known.");
  session->virtual_keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(session->manager, session->seat);
  MURMELO_TRY(session->send_keymap());
  // The compositor makes a keyboard the seat's own at its first event: let that be a modifier
  // state rather than the first key, which a client busy taking in the new keymap may miss.
  session->send_modifiers(0);
  MURMELO_TRY(session->roundtrip());
  return std::unique_ptr<WaylandVirtualKeyboard>(new WaylandVirtualKeyboard(std::move(session)));
}

WaylandVirtualKeyboard::WaylandVirtualKeyboard(std::unique_ptr<Session> session)
    : session_(std::move(session)) {}

WaylandVirtualKeyboard::~WaylandVirtualKeyboard() {
  std::lock_guard lock(mutex_);
  for (xkb_keycode_t code : session_->pressed) session_->key({code, 0}, false);
  (void)session_->roundtrip();
}

Status WaylandVirtualKeyboard::send_combo(const KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  Session& s = *session_;
  std::vector<Session::Location> modifiers;
  for (const auto& [flag, name] : {std::pair{kControl, "Control"}, std::pair{kShift, "Shift"},
                                   std::pair{kAlt, "Alt"}, std::pair{kSuper, "Super"}}) {
    if ((combo.modifiers & flag) != 0) modifiers.push_back(MURMELO_TRY(s.locate_named(name)));
  }
  const Session::Location key = MURMELO_TRY(s.locate_named(combo.key));
  for (const Session::Location& modifier : modifiers) s.key(modifier, true);
  s.key(key, true);
  s.key(key, false);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) s.key(*it, false);
  return s.roundtrip();
}

Status WaylandVirtualKeyboard::press_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  const Session::Location where = MURMELO_TRY(session_->locate_named(key));
  session_->key(where, true);
  session_->pressed.insert(where.code);
  return session_->roundtrip();
}

Status WaylandVirtualKeyboard::release_key(const std::string& key) {
  std::lock_guard lock(mutex_);
  const Session::Location where = MURMELO_TRY(session_->locate_named(key));
  // Letting go of a key nobody pressed here is a no-op, as it is for the user's own keys.
  if (session_->pressed.erase(where.code) == 0) return {};
  session_->key(where, false);
  return session_->roundtrip();
}

bool WaylandVirtualKeyboard::caps_lock_on() {
  return false;
}

bool WaylandVirtualKeyboard::any_key_held() {
  return false;
}

Status WaylandVirtualKeyboard::click_caps_lock() {
  std::lock_guard lock(mutex_);
  const Session::Location caps = MURMELO_TRY(session_->locate_named("CapsLock"));
  session_->key(caps, true);
  session_->key(caps, false);
  return session_->roundtrip();
}

}  // namespace murmelo::platform
