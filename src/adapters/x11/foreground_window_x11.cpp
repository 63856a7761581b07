#include "adapters/x11/foreground_window_x11.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>
#undef Status

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/text.h"

namespace murmelo::platform {
namespace {

namespace fs = std::filesystem;

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// The file name of a process's executable, or its command name when the link cannot be read.
std::string executable_name(std::uint32_t pid) {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (!error && !exe.filename().empty()) return exe.filename().string();
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

}  // namespace

Result<std::unique_ptr<X11ForegroundWindow>> X11ForegroundWindow::open(
    std::vector<fs::path> folders) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    return fail("The focused window needs an X display, and " +
                (name ? "\"" + std::string(name) + "\" cannot be opened." : "DISPLAY is not set."));
  }
  return std::unique_ptr<X11ForegroundWindow>(new X11ForegroundWindow(display, std::move(folders)));
}

X11ForegroundWindow::X11ForegroundWindow(Display* display, std::vector<fs::path> folders)
    : display_(display),
      xcb_(XGetXCBConnection(display)),
      root_(static_cast<std::uint32_t>(DefaultRootWindow(display))),
      applications_(std::move(folders)) {}

X11ForegroundWindow::~X11ForegroundWindow() {
  XCloseDisplay(display_);
}

std::uint32_t X11ForegroundWindow::atom(const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const std::uint32_t found = reply->atom;
  std::free(reply);
  return found;
}

std::optional<X11ForegroundWindow::Property> X11ForegroundWindow::property(std::uint32_t window,
                                                                           std::uint32_t name) {
  if (name == XCB_ATOM_NONE) return std::nullopt;
  xcb_generic_error_t* error = nullptr;
  // Titles longer than 64 KiB are cut; nobody reads that far.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      xcb_, xcb_get_property(xcb_, 0, window, name, XCB_ATOM_ANY, 0, 16384), &error);
  std::free(error);
  if (reply == nullptr) return std::nullopt;
  std::optional<Property> out;
  if (reply->type != XCB_ATOM_NONE) {
    const int length = xcb_get_property_value_length(reply);
    out = Property{reply->type, std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                                            static_cast<std::size_t>(length))};
  }
  std::free(reply);
  return out;
}

std::string X11ForegroundWindow::title_of(std::uint32_t window) {
  const std::uint32_t utf8 = atom("UTF8_STRING");
  if (auto name = property(window, atom("_NET_WM_NAME")); name && name->type == utf8) {
    return text::to_valid_utf8(name->bytes);
  }
  auto name = property(window, XCB_ATOM_WM_NAME);
  if (!name) return {};
  if (name->type == XCB_ATOM_STRING) return latin1_to_utf8(name->bytes);
  if (name->type == utf8) return text::to_valid_utf8(name->bytes);
  // COMPOUND_TEXT (what xterm sets for titles beyond Latin-1), through Xlib's converter.
  XTextProperty text{reinterpret_cast<unsigned char*>(name->bytes.data()),
                     static_cast<Atom>(name->type), 8,
                     static_cast<unsigned long>(name->bytes.size())};
  char** list = nullptr;
  int count = 0;
  std::string out;
  if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success && count > 0) {
    out = list[0];
  }
  if (list != nullptr) XFreeStringList(list);
  return text::to_valid_utf8(out);
}

std::optional<WindowInfo> X11ForegroundWindow::current() {
  std::lock_guard lock(mutex_);
  auto active = property(root_, atom("_NET_ACTIVE_WINDOW"));
  if (!active || active->type != XCB_ATOM_WINDOW || active->bytes.size() < 4) return std::nullopt;
  std::uint32_t window = 0;
  std::memcpy(&window, active->bytes.data(), sizeof(window));
  if (window == XCB_WINDOW_NONE) return std::nullopt;

  WindowInfo info;
  info.handle = window;
  info.title = title_of(window);
  // WM_CLASS: the instance name, then the class name, each ending in a zero byte.
  std::string instance;
  std::string window_class;
  if (auto names = property(window, XCB_ATOM_WM_CLASS); names && names->type == XCB_ATOM_STRING) {
    const std::string& bytes = names->bytes;
    instance = text::to_valid_utf8(bytes.substr(0, bytes.find('\0')));
    if (const std::size_t end = bytes.find('\0'); end != std::string::npos) {
      window_class =
          text::to_valid_utf8(bytes.substr(end + 1, bytes.find('\0', end + 1) - end - 1));
    }
  }
  const auto application = applications_.find(window_class, instance);
  info.terminal = (application && application->terminal) || is_terminal_name(window_class) ||
                  is_terminal_name(instance);
  if (application) {
    info.program = application->name;
  } else if (!window_class.empty()) {
    info.program = window_class;
  } else if (auto pid = property(window, atom("_NET_WM_PID"));
             pid && pid->type == XCB_ATOM_CARDINAL && pid->bytes.size() >= 4) {
    std::uint32_t id = 0;
    std::memcpy(&id, pid->bytes.data(), sizeof(id));
    info.program = text::to_valid_utf8(executable_name(id));
  }
  return info;
}

}  // namespace murmelo::platform
