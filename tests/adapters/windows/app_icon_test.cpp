#include "adapters/windows/app_icon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace murmelo::platform {
namespace {

// The icon's pixels as the system keeps them: 0xAARRGGBB, rows from the top.
std::vector<std::uint32_t> pixels_of(HICON icon, int size) {
  ICONINFO parts{};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  if (!GetIconInfo(icon, &parts)) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, parts.hbmColor, 0, size, pixels.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  DeleteObject(parts.hbmColor);
  DeleteObject(parts.hbmMask);
  if (rows != size) return {};
  return pixels;
}

// The drawing survives into the icon: a clear corner, the blue face, the white microphone.
TEST(AppIconTest, TheIconShowsTheWhiteMicrophoneOnBlue) {
  for (const int size : {16, 32, 48}) {
    SCOPED_TRACE(size);
    HICON icon = make_app_icon(size);
    ASSERT_NE(icon, nullptr);
    const std::vector<std::uint32_t> pixels = pixels_of(icon, size);
    DestroyIcon(icon);
    ASSERT_FALSE(pixels.empty());
    // A point of the 128-unit drawing.
    auto at = [&](int x, int y) { return pixels[(y * size / 128) * size + x * size / 128]; };
    EXPECT_EQ(at(0, 0) >> 24, 0u);
    const std::uint32_t face = at(30, 110);
    EXPECT_EQ(face >> 24, 0xFFu);
    EXPECT_GT(face & 0xFF, (face >> 16) & 0xFF) << std::hex << face;  // more blue than red
    EXPECT_EQ(at(64, 40), 0xFFFFFFFFu) << std::hex << at(64, 40);
  }
}

}  // namespace
}  // namespace murmelo::platform
