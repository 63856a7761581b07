#pragma once

// The program's icon, drawn in code: the Windows build has no icon resource, and the tray and the
// notifications must not depend on a file beside the program. The drawing is that of the Linux
// package's icon (a white microphone on a blue rounded square), worked out per pixel at the size
// asked for, with smooth edges.

#include <windows.h>

#include <cstdint>
#include <vector>

namespace murmelo::platform {

// `size` × `size` pixels, rows from the top, each 0xAARRGGBB with straight (not premultiplied)
// alpha.
std::vector<std::uint32_t> draw_app_icon(int size);

// The drawing as an icon (DestroyIcon it); null when the system refuses to make one.
HICON make_app_icon(int size);

}  // namespace murmelo::platform
