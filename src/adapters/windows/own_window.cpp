/*
 * Creates a window of a registered class whose procedure routes every message to a stored handler.
 * create passes the object as the creation parameter; on WM_NCCREATE the procedure stores it in
 * GWLP_USERDATA, so messages from then on reach handler_. On WM_NCDESTROY the pointer is cleared
 * after the handler has seen it, and destroy nulls window_ so the window is destroyed at most
 * once.
 */
#include "adapters/windows/own_window.h"

#include "adapters/windows/system_error_text.h"

namespace murmelo::platform {

OwnWindow::~OwnWindow() {
  destroy();
}

Status OwnWindow::create(const wchar_t* class_name, HWND parent, Handler handler) {
  // Stored before CreateWindowExW, because messages sent during creation already reach the
  // handler.
  handler_ = std::move(handler);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  // A second adapter of the same kind finds the class already there.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return fail("Could not register a window class: " + system_error_text(GetLastError()));
  }
  // A zero-sized WS_POPUP window that is never shown; the object pointer goes in as
  // lpCreateParams.
  window_ = CreateWindowExW(0, class_name, class_name, WS_POPUP, 0, 0, 0, 0, parent, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr) {
    return fail("Could not create a window: " + system_error_text(GetLastError()));
  }
  return {};
}

void OwnWindow::destroy() {
  if (window_ == nullptr) return;
  DestroyWindow(window_);
  window_ = nullptr;
}

LRESULT CALLBACK OwnWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* self = reinterpret_cast<OwnWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages that arrive before WM_NCCREATE find no pointer and go straight to DefWindowProcW.
  if (self != nullptr && self->handler_) {
    if (std::optional<LRESULT> answer = self->handler_(window, message, wparam, lparam)) {
      return *answer;
    }
  }
  // Cleared after the handler ran, so any message that comes later finds no pointer and does not
  // reach the object.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace murmelo::platform
