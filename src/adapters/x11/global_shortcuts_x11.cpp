#include "adapters/x11/global_shortcuts_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>
#undef Status

#include <algorithm>
#include <cstdlib>

#include "adapters/xkb/key_names.h"

namespace murmelo::platform {

struct X11GlobalShortcuts::Source {
  GSource base;
  X11GlobalShortcuts* owner;
};

Result<std::unique_ptr<X11GlobalShortcuts>> X11GlobalShortcuts::open(GMainContext* context) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return fail("Global shortcuts need an X display, and " +
                (name ? "\"" + std::string(name) + "\" cannot be opened." : "DISPLAY is not set."));
  }
  return std::unique_ptr<X11GlobalShortcuts>(
      new X11GlobalShortcuts(display, context ? context : g_main_context_default()));
}

X11GlobalShortcuts::X11GlobalShortcuts(Display* display, GMainContext* context)
    : display_(display),
      xcb_(XGetXCBConnection(display)),
      root_(DefaultRootWindow(display)),
      masks_(x11::modifier_masks(display)),
      context_(g_main_context_ref(context)) {
  // One release for a held key instead of a release before every repeated press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);
  XSelectInput(display_, root_, 0);

  static GSourceFuncs funcs = {[](GSource* source, gint* timeout) -> gboolean {
                                 *timeout = -1;
                                 return reinterpret_cast<Source*>(source)->owner->events_queued();
                               },
                               [](GSource* source) -> gboolean {
                                 return reinterpret_cast<Source*>(source)->owner->events_queued();
                               },
                               [](GSource* source, GSourceFunc, gpointer) -> gboolean {
                                 reinterpret_cast<Source*>(source)->owner->dispatch();
                                 return G_SOURCE_CONTINUE;
                               },
                               nullptr,
                               nullptr,
                               nullptr};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->owner = this;
  g_source_add_unix_fd(source_, ConnectionNumber(display_), G_IO_IN);
  g_source_set_name(source_, "murmelo global shortcuts");
  g_source_attach(source_, context_);
}

X11GlobalShortcuts::~X11GlobalShortcuts() {
  g_source_destroy(source_);
  g_source_unref(source_);
  g_main_context_unref(context_);
  {
    std::lock_guard lock(mutex_);
    for (const Grab& grab : grabs_) ungrab(grab);
    grabs_.clear();
  }
  XCloseDisplay(display_);
}

void X11GlobalShortcuts::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<unsigned> X11GlobalShortcuts::lock_variants() const {
  std::vector<unsigned> variants{0, LockMask};
  if (masks_.num_lock != 0) {
    variants.push_back(masks_.num_lock);
    variants.push_back(masks_.num_lock | LockMask);
  }
  return variants;
}

Status X11GlobalShortcuts::register_combo(const KeyCombo& combo) {
  return grab_combo(combo, Keep::kGrab);
}

Status X11GlobalShortcuts::can_register(const KeyCombo& combo) {
  return grab_combo(combo, Keep::kTryOnly);
}

Status X11GlobalShortcuts::grab_combo(const KeyCombo& combo, Keep keep) {
  const KeySym keysym = xkb::keysym_of(combo.key);
  if (keysym == NoSymbol) return fail("\"" + combo.key + "\" is not a key.");
  Status outcome;
  {
    std::lock_guard lock(mutex_);
    if (std::ranges::any_of(grabs_, [&](const Grab& grab) { return grab.combo == combo; })) {
      return {};
    }
    const KeyCode code = XKeysymToKeycode(display_, keysym);
    if (code == 0) return fail("the keyboard layout has no " + combo.key + " key.");
    Grab grab{combo, code, masks_.state_of(combo.modifiers)};
    // Checked requests bring the server's refusal back here, without going through Xlib's
    // process-wide error handler.
    std::vector<xcb_void_cookie_t> cookies;
    for (unsigned variant : lock_variants()) {
      cookies.push_back(xcb_grab_key_checked(xcb_, 1, root_,
                                             static_cast<std::uint16_t>(grab.state | variant), code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    bool refused = false;
    for (xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(xcb_, cookie)) {
        (error->error_code == XCB_ACCESS ? taken : refused) = true;
        std::free(error);
      }
    }
    if (taken || refused) {
      ungrab(grab);
      outcome = taken ? fail("another program already uses " + describe(combo) + ".")
                      : fail("the X server refused " + describe(combo) + ".");
    } else if (keep == Keep::kGrab) {
      grabs_.push_back(grab);
    } else {
      // A press in the short moment the trial grab held matches no grab of ours and is dropped.
      ungrab(grab);
    }
  }
  // A round trip may have queued events while the main loop sleeps on the socket.
  g_main_context_wakeup(context_);
  return outcome;
}

void X11GlobalShortcuts::ungrab(const Grab& grab) {
  for (unsigned variant : lock_variants()) {
    XUngrabKey(display_, grab.code, grab.state | variant, root_);
  }
  XSync(display_, False);
}

Status X11GlobalShortcuts::unregister_combo(const KeyCombo& combo) {
  {
    std::lock_guard lock(mutex_);
    auto found =
        std::ranges::find_if(grabs_, [&](const Grab& grab) { return grab.combo == combo; });
    if (found == grabs_.end()) return {};
    ungrab(*found);
    grabs_.erase(found);
  }
  g_main_context_wakeup(context_);
  return {};
}

void X11GlobalShortcuts::unregister_all() {
  {
    std::lock_guard lock(mutex_);
    for (const Grab& grab : grabs_) ungrab(grab);
    grabs_.clear();
  }
  g_main_context_wakeup(context_);
}

bool X11GlobalShortcuts::is_registered(const KeyCombo& combo) {
  std::lock_guard lock(mutex_);
  return std::ranges::any_of(grabs_, [&](const Grab& grab) { return grab.combo == combo; });
}

bool X11GlobalShortcuts::events_queued() {
  std::lock_guard lock(mutex_);
  return XPending(display_) > 0;
}

std::vector<X11GlobalShortcuts::Event> X11GlobalShortcuts::take_events() {
  std::vector<Event> events;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    // Later registrations look keys up in the new keymap.
    if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
    if (event.type != KeyPress && event.type != KeyRelease) continue;
    const KeyCode code = static_cast<KeyCode>(event.xkey.keycode);
    if (event.type == KeyPress) {
      const std::uint8_t modifiers = masks_.modifiers_of(event.xkey.state);
      auto grab = std::ranges::find_if(
          grabs_, [&](const Grab& g) { return g.code == code && g.combo.modifiers == modifiers; });
      // A key held down repeats its press; the handler hears the first one only.
      if (grab == grabs_.end() || held_.contains(code)) continue;
      held_.emplace(code, grab->combo);
      events.push_back({grab->combo, KeyState::kPressed});
    } else if (auto held = held_.find(code); held != held_.end()) {
      events.push_back({held->second, KeyState::kReleased});
      held_.erase(held);
    }
  }
  return events;
}

void X11GlobalShortcuts::dispatch() {
  std::vector<Event> events;
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    events = take_events();
    handler = handler_;
  }
  if (!handler) return;
  for (const Event& event : events) handler(event.combo, event.state);
}

}  // namespace murmelo::platform
