#include "adapters/wayland/foreground_window_wayland.h"

#include <wayland-client.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

#include "adapters/wayland/protocols/wlr-foreign-toplevel-management-unstable-v1.h"
#include "adapters/wayland/wayland_connection.h"
#include "base/text.h"

namespace murmelo::platform {

struct WaylandForegroundWindow::Session {
  explicit Session(std::vector<std::filesystem::path> folders) : applications(std::move(folders)) {}
  ~Session() {
    if (connection) connection->stop();
    for (auto& [handle, window] : windows) zwlr_foreign_toplevel_handle_v1_destroy(handle);
    if (manager != nullptr) zwlr_foreign_toplevel_manager_v1_destroy(manager);
  }

  struct Window {
    std::string title;
    std::string app_id;
    bool activated = false;
  };

  std::unique_ptr<WaylandConnection> connection;
  zwlr_foreign_toplevel_manager_v1* manager = nullptr;
  // The windows as the compositor last described them, changes applied at each "done" (the
  // connection's thread only).
  std::map<zwlr_foreign_toplevel_handle_v1*, Window> pending;
  std::map<zwlr_foreign_toplevel_handle_v1*, Window> windows;
  DesktopApplications applications;

  std::mutex focused_mutex;
  std::optional<Window> focused;  // under focused_mutex

  void refresh_focused() {
    std::optional<Window> found;
    for (const auto& [handle, window] : windows) {
      if (window.activated) found = window;
    }
    std::lock_guard lock(focused_mutex);
    focused = std::move(found);
  }
};

namespace {

using Session = WaylandForegroundWindow::Session;

Session::Window& pending_of(Session* session, zwlr_foreign_toplevel_handle_v1* handle) {
  auto found = session->pending.find(handle);
  if (found != session->pending.end()) return found->second;
  return session->pending[handle] = session->windows[handle];
}

void on_title(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* title) {
  pending_of(static_cast<Session*>(data), handle).title = text::to_valid_utf8(title);
}
void on_app_id(void* data, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
  pending_of(static_cast<Session*>(data), handle).app_id = text::to_valid_utf8(app_id);
}
void on_output_enter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void on_output_leave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
void on_state(void* data, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
  bool activated = false;
  const auto* begin = static_cast<const std::uint32_t*>(states->data);
  const auto* end = begin + states->size / sizeof(std::uint32_t);
  activated = std::find(begin, end, ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED) != end;
  pending_of(static_cast<Session*>(data), handle).activated = activated;
}
void on_done(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* session = static_cast<Session*>(data);
  if (auto found = session->pending.find(handle); found != session->pending.end()) {
    session->windows[handle] = std::move(found->second);
    session->pending.erase(found);
  }
  session->refresh_focused();
}
void on_closed(void* data, zwlr_foreign_toplevel_handle_v1* handle) {
  auto* session = static_cast<Session*>(data);
  session->pending.erase(handle);
  session->windows.erase(handle);
  zwlr_foreign_toplevel_handle_v1_destroy(handle);
  session->refresh_focused();
}
void on_parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}
const zwlr_foreign_toplevel_handle_v1_listener kWindowListener{
    on_title, on_app_id, on_output_enter, on_output_leave, on_state, on_done, on_closed, on_parent};

void on_toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                 zwlr_foreign_toplevel_handle_v1* handle) {
  auto* session = static_cast<Session*>(data);
  session->windows[handle];
  zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kWindowListener, session);
}
void on_finished(void* data, zwlr_foreign_toplevel_manager_v1*) {
  auto* session = static_cast<Session*>(data);
  zwlr_foreign_toplevel_manager_v1_destroy(session->manager);
  session->manager = nullptr;
}
const zwlr_foreign_toplevel_manager_v1_listener kManagerListener{on_toplevel, on_finished};

}  // namespace

Result<std::unique_ptr<WaylandForegroundWindow>> WaylandForegroundWindow::open(
    const std::string& socket, std::vector<std::filesystem::path> folders) {
  auto session = std::make_unique<Session>(std::move(folders));
  Session* const bound = session.get();
  session->connection = MURMELO_TRY(WaylandConnection::open(
      socket, "The focused window",
      [bound](wl_registry* registry, std::uint32_t name, std::string_view interface,
              std::uint32_t version) {
        if (interface == zwlr_foreign_toplevel_manager_v1_interface.name) {
          bound->manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(
              registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
          zwlr_foreign_toplevel_manager_v1_add_listener(bound->manager, &kManagerListener, bound);
        }
      }));
  if (session->manager == nullptr) {
    return fail("This Wayland compositor does not tell programs which window has the focus.");
  }
  // The windows there are now, and which of them has the focus.
  MURMELO_TRY(session->connection->roundtrip());
  session->connection->start_serving();
  return std::unique_ptr<WaylandForegroundWindow>(new WaylandForegroundWindow(std::move(session)));
}

WaylandForegroundWindow::WaylandForegroundWindow(std::unique_ptr<Session> session)
    : session_(std::move(session)) {}

WaylandForegroundWindow::~WaylandForegroundWindow() = default;

std::optional<WindowInfo> WaylandForegroundWindow::current() {
  std::optional<Session::Window> window;
  {
    std::lock_guard lock(session_->focused_mutex);
    window = session_->focused;
  }
  if (!window) return std::nullopt;
  WindowInfo info;
  info.title = window->title;
  const auto application = session_->applications.find(window->app_id, window->app_id);
  info.program = application ? application->name : window->app_id;
  info.terminal = (application && application->terminal) || is_terminal_name(window->app_id);
  return info;
}

}  // namespace murmelo::platform
