// The desktop tests' mouse on a Wayland desktop: a virtual pointer that stays plugged in while it
// runs, and clicks where standard input says, as a hand on a mouse would.
//
//   wayland-click        reads lines "X Y [BUTTON]" (logical pixels of the first output; BUTTON 1
//                        left, 2 middle, 3 right), and answers each with a line "clicked" once the
//                        compositor has taken the click
//
// Exits 0 at the end of its input, 1 when the desktop offers no virtual pointer. The pointer is
// there from the start on: windows that start later have it from their first frame, where a
// pointer plugged in for each click would reach a window only once it had caught up with it.

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wlr-virtual-pointer-unstable-v1.h"

namespace {

struct Desktop {
  wl_seat* seat = nullptr;
  wl_output* output = nullptr;
  zwlr_virtual_pointer_manager_v1* pointers = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

void on_mode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
  if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
  auto* desktop = static_cast<Desktop*>(data);
  desktop->width = width;
  desktop->height = height;
}
void on_geometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                 const char*, int32_t) {}
void on_done(void*, wl_output*) {}
void on_scale(void*, wl_output*, int32_t) {}
void on_text(void*, wl_output*, const char*) {}
const wl_output_listener output_listener{on_geometry, on_mode, on_done, on_scale, on_text, on_text};

void on_global(void* data, wl_registry* registry, uint32_t name, const char* interface,
               uint32_t version) {
  auto* desktop = static_cast<Desktop*>(data);
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && desktop->seat == nullptr) {
    desktop->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && desktop->output == nullptr) {
    desktop->output =
        static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    wl_output_add_listener(desktop->output, &output_listener, desktop);
  } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
    desktop->pointers = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
        registry, name, &zwlr_virtual_pointer_manager_v1_interface, version < 2 ? version : 2));
  }
}
void on_global_remove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registry_listener{on_global, on_global_remove};

uint32_t button_code(int button) {
  switch (button) {
    case 2:
      return BTN_MIDDLE;
    case 3:
      return BTN_RIGHT;
    default:
      return BTN_LEFT;
  }
}

void click(wl_display* display, zwlr_virtual_pointer_v1* pointer, const Desktop& desktop, int x,
           int y, uint32_t button, uint32_t& time) {
  zwlr_virtual_pointer_v1_motion_absolute(
      pointer, time++, static_cast<uint32_t>(x), static_cast<uint32_t>(y),
      static_cast<uint32_t>(desktop.width), static_cast<uint32_t>(desktop.height));
  zwlr_virtual_pointer_v1_frame(pointer);
  // The surface under the pointer learns of it before the press.
  wl_display_roundtrip(display);
  zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_PRESSED);
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
  zwlr_virtual_pointer_v1_button(pointer, time++, button, WL_POINTER_BUTTON_STATE_RELEASED);
  zwlr_virtual_pointer_v1_frame(pointer);
  wl_display_roundtrip(display);
}

}  // namespace

int main() {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "wayland-click: no Wayland display\n");
    return 1;
  }
  Desktop desktop;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, &desktop);
  wl_display_roundtrip(display);  // the globals
  wl_display_roundtrip(display);  // the output's mode
  if (desktop.pointers == nullptr || desktop.width <= 0 || desktop.height <= 0) {
    std::fprintf(stderr, "wayland-click: the desktop offers no virtual pointer or no output\n");
    wl_display_disconnect(display);
    return 1;
  }
  zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(desktop.pointers, desktop.seat);
  wl_display_roundtrip(display);
  std::puts("ready");
  std::fflush(stdout);

  uint32_t time = 1;
  char line[128];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    int x = 0;
    int y = 0;
    int button = 1;
    if (std::sscanf(line, "%d %d %d", &x, &y, &button) < 2) {
      std::fprintf(stderr, "wayland-click: expected \"X Y [BUTTON]\", got %s", line);
      continue;
    }
    click(display, pointer, desktop, x, y, button_code(button), time);
    std::puts("clicked");
    std::fflush(stdout);
  }

  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(desktop.pointers);
  if (desktop.output != nullptr) wl_output_destroy(desktop.output);
  if (desktop.seat != nullptr) wl_seat_destroy(desktop.seat);
  wl_registry_destroy(registry);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
