#pragma once

// Another X client on the CLIPBOARD selection, with a connection of its own: it reads the
// clipboard for one of its windows (as a clipboard manager or a pasting application does), or
// owns it with a text and the password managers' hint. Each call blocks until the exchange is
// over, so while our own clipboard is the owner, call it beside a turning main loop.

#include <poll.h>

#include <chrono>
#include <optional>
#include <string>

// Xlib comes last: its macros (None, Bool, Status) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

namespace murmelo::testing {

class X11ClipboardClient {
 public:
  X11ClipboardClient() : display_(XOpenDisplay(nullptr)) {
    if (display_ == nullptr) return;
    window_ = new_window();
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    utf8_ = XInternAtom(display_, "UTF8_STRING", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    hint_ = XInternAtom(display_, "x-kde-passwordManagerHint", False);
  }
  ~X11ClipboardClient() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  X11ClipboardClient(const X11ClipboardClient&) = delete;
  X11ClipboardClient& operator=(const X11ClipboardClient&) = delete;

  bool connected() const { return display_ != nullptr; }
  // A window of this client's (every one it makes shares the client's part of the id).
  Window window() const { return window_; }
  Window new_window() {
    const Window made =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSync(display_, False);
    return made;
  }

  // The clipboard's text as UTF-8, asked for by `requestor` (one of this client's windows);
  // nothing when the owner gives none within 5 s.
  std::optional<std::string> read_text(Window requestor) {
    const Atom property = XInternAtom(display_, "MURMELO_TEST_READ", False);
    XConvertSelection(display_, clipboard_, utf8_, property, requestor, CurrentTime);
    XFlush(display_);
    XEvent event;
    if (!next_event(SelectionNotify, event) || event.xselection.property == 0) return std::nullopt;
    return take_property(requestor, property);
  }

  // The clipboard's owner as the X server names it now (0: none).
  Window owner() { return XGetSelectionOwner(display_, clipboard_); }

  // Becomes the clipboard's owner without serving it (the server has the claim on return).
  void take() {
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XSync(display_, False);
  }

  // Owns the clipboard with `text`, offered with the hint "secret", and serves whoever asks until
  // `serving_done()` says so or someone else takes the clipboard.
  template <typename Done>
  void own_secret(const std::string& text, Done serving_done) {
    XSetSelectionOwner(display_, clipboard_, window_, CurrentTime);
    XFlush(display_);
    while (!serving_done()) {
      XEvent event;
      if (!next_event(0, event, std::chrono::milliseconds(20))) continue;
      if (event.type == SelectionClear) return;
      if (event.type == SelectionRequest) answer(event.xselectionrequest, text);
    }
  }

 private:
  void answer(const XSelectionRequestEvent& request, const std::string& text) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display_;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = request.property;
    if (request.target == targets_) {
      const Atom offered[] = {targets_, utf8_, hint_};
      XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
    } else if (request.target == utf8_ || request.target == hint_) {
      const std::string bytes = request.target == utf8_ ? text : "secret";
      XChangeProperty(display_, request.requestor, request.property, request.target, 8,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
    } else {
      reply.property = 0;
    }
    XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  // The next event of `type` (0: any), waiting at most `limit`.
  bool next_event(int type, XEvent& event,
                  std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        if (type == 0 || event.type == type) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd socket{ConnectionNumber(display_), POLLIN, 0};
      poll(&socket, 1, static_cast<int>(left.count()));
    }
  }

  std::string take_property(Window window, Atom property) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string out;
    if (XGetWindowProperty(display_, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data != nullptr) {
      out.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) XFree(data);
    return out;
  }

  Display* display_;
  Window window_ = 0;
  Atom clipboard_ = 0;
  Atom utf8_ = 0;
  Atom targets_ = 0;
  Atom hint_ = 0;
};

}  // namespace murmelo::testing
