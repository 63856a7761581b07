#pragma once

// The focused window on X11, as the window manager announces it (EWMH _NET_ACTIVE_WINDOW). Its
// title is _NET_WM_NAME, else WM_NAME; the application's name is the Name of the desktop entry
// matching its WM_CLASS, else the class itself, else the file name of the executable of its
// _NET_WM_PID. Requests go through XCB, so a window that closes while it is being read gives an
// empty answer rather than an X error.

typedef struct _XDisplay Display;

#include <memory>
#include <mutex>
#include <optional>

#include "adapters/freedesktop/desktop_applications.h"
#include "base/result.h"
#include "platform/foreground_window.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace murmelo::platform {

class X11ForegroundWindow final : public ForegroundWindow {
 public:
  // Connects to the display named by $DISPLAY; fails when there is none.
  static Result<std::unique_ptr<X11ForegroundWindow>> open(
      std::vector<std::filesystem::path> folders = application_folders());
  ~X11ForegroundWindow() override;

  std::optional<WindowInfo> current() override;

 private:
  struct Property {
    std::uint32_t type = 0;
    std::string bytes;
  };
  X11ForegroundWindow(Display* display, std::vector<std::filesystem::path> folders);
  std::uint32_t atom(const char* name);
  std::optional<Property> property(std::uint32_t window, std::uint32_t name);
  std::string title_of(std::uint32_t window);

  Display* display_;
  xcb_connection_t* xcb_;
  std::uint32_t root_;
  std::mutex mutex_;
  DesktopApplications applications_;
};

}  // namespace murmelo::platform
