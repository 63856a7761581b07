#pragma once

// The focused window on a Wayland desktop through the compositor's list of windows
// (zwlr_foreign_toplevel_manager_v1, which wlroots compositors such as sway offer): the window in
// the "activated" state, named by its application id and the desktop entries, as on X11 by
// WM_CLASS. Wayland gives no window handle that the clipboard could use (WindowInfo::handle is 0).

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adapters/freedesktop/desktop_applications.h"
#include "base/result.h"
#include "platform/foreground_window.h"

namespace murmelo::platform {

class WaylandForegroundWindow final : public ForegroundWindow {
 public:
  // Connects to the compositor at `socket` (empty: that of $WAYLAND_DISPLAY); fails when there is
  // none or it keeps its list of windows to itself. `folders` are where desktop entries are.
  static Result<std::unique_ptr<WaylandForegroundWindow>> open(
      const std::string& socket = {},
      std::vector<std::filesystem::path> folders = application_folders());
  ~WaylandForegroundWindow() override;
  WaylandForegroundWindow(const WaylandForegroundWindow&) = delete;
  WaylandForegroundWindow& operator=(const WaylandForegroundWindow&) = delete;

  std::optional<WindowInfo> current() override;

  struct Session;

 private:
  explicit WaylandForegroundWindow(std::unique_ptr<Session> session);

  std::unique_ptr<Session> session_;
};

}  // namespace murmelo::platform
