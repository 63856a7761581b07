// The desktop tests' hand on a Wayland desktop: moves the compositor's pointer to a point of the
// output and clicks there, through a virtual pointer, as a mouse would.
//
//   wayland-click X Y [BUTTON]   (logical pixels of the first output; BUTTON 1 left, 3 right)
//
// Exits 0 once the compositor has taken the click, 1 when the desktop offers no virtual pointer.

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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s X Y [BUTTON]\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]);
  const int y = std::atoi(argv[2]);
  const uint32_t button = button_code(argc > 3 ? std::atoi(argv[3]) : 1);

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
  // The device must exist on the seat before it moves, or the first motion goes nowhere.
  wl_display_roundtrip(display);

  uint32_t time = 1;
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

  zwlr_virtual_pointer_v1_destroy(pointer);
  zwlr_virtual_pointer_manager_v1_destroy(desktop.pointers);
  if (desktop.output != nullptr) wl_output_destroy(desktop.output);
  if (desktop.seat != nullptr) wl_seat_destroy(desktop.seat);
  wl_registry_destroy(registry);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
