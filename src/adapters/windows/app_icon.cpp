/*
 * Draws the icon by signed distance fields: for each pixel centre, mapped onto the 128 × 128
 * canvas, the distance to each shape's edge becomes a coverage fraction that gives smooth edges. A
 * gradient blue rounded square is laid down first, then the white microphone and then the two
 * light-blue arcs, each blended over it. make_app_icon copies these pixels into a top-down 32-bit
 * DIB section, adds an all-zero mask and builds an icon from the two bitmaps.
 */
#include "adapters/windows/app_icon.h"

#include <algorithm>
#include <cmath>

namespace murmelo::platform {
namespace {

// The drawing is laid out on a 128 × 128 canvas.
constexpr double kCanvas = 128;

struct Point {
  double x;
  double y;
};

double length(double x, double y) {
  return std::sqrt(x * x + y * y);
}

// Signed distances: negative inside the shape.
double rounded_box(Point p, double left, double top, double width, double height, double radius) {
  // q is how far p lies beyond the box shrunk by the radius on each side. For the 8,8,112,112 box
  // with radius 26 at its centre (64,64): qx = qy = -30, giving 0 + -30 - 26 = -56, which is 56
  // units inside the edge at 8.
  const double cx = left + width / 2;
  const double cy = top + height / 2;
  const double qx = std::abs(p.x - cx) - (width / 2 - radius);
  const double qy = std::abs(p.y - cy) - (height / 2 - radius);
  return length(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment(Point p, Point a, Point b) {
  const double dx = b.x - a.x;
  const double dy = b.y - a.y;
  // t is p projected onto the line, clamped to the segment's ends. For a=(64,88), b=(64,102),
  // p=(70,95): t = 98/196 = 0.5, the nearest point is (64,95) and the distance is 6.
  const double t =
      std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  return length(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// The lower half of a circle, the microphone's holder.
double lower_half_circle(Point p, Point centre, double radius) {
  const double x = p.x - centre.x;
  const double y = p.y - centre.y;
  // Canvas y grows downwards, so y >= 0 is the lower half; the distance is unsigned, and callers
  // subtract a half-width to get a stroke.
  if (y >= 0) return std::abs(length(x, y) - radius);
  // Above the centre, the nearest part of the arc is one of its two ends at (±radius, 0).
  return std::min(length(x + radius, y), length(x - radius, y));
}

// A quadratic curve, as the short straight pieces it is close to.
double curve(Point p, Point from, Point control, Point to) {
  constexpr int kPieces = 8;
  double nearest = 1e9;
  Point previous = from;
  for (int i = 1; i <= kPieces; ++i) {
    // t runs from 1/8 to 1, since `previous` already starts at t = 0.
    const double t = static_cast<double>(i) / kPieces;
    const double u = 1 - t;
    const Point next{u * u * from.x + 2 * u * t * control.x + t * t * to.x,
                     u * u * from.y + 2 * u * t * control.y + t * t * to.y};
    nearest = std::min(nearest, segment(p, previous, next));
    previous = next;
  }
  return nearest;
}

struct Colour {
  double r, g, b, a;
};

// `over` laid on `under`, straight alpha.
Colour blend(Colour under, Colour over) {
  // Porter–Duff "over". With an opaque under and over.a = 0.5, a = 1 and each channel is the two
  // colours' average.
  const double a = over.a + under.a * (1 - over.a);
  // A fully transparent result gives transparent black instead of dividing by zero.
  if (a <= 0) return {0, 0, 0, 0};
  auto mix = [&](double top, double bottom) {
    return (top * over.a + bottom * under.a * (1 - over.a)) / a;
  };
  return {mix(over.r, under.r), mix(over.g, under.g), mix(over.b, under.b), a};
}

}  // namespace

std::vector<std::uint32_t> draw_app_icon(int size) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size);
  // Pixels per canvas unit: 0.25 at size 32.
  const double scale = size / kCanvas;
  // A distance in canvas units to how much of a pixel the shape covers.
  auto coverage = [scale](double distance) { return std::clamp(0.5 - distance * scale, 0.0, 1.0); };
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      // Pixel centres, in canvas units.
      const Point p{(column + 0.5) / scale, (row + 0.5) / scale};
      // 0 at the square's top (y 8) and 1 at its bottom (y 120), blending the top blue into the
      // bottom blue.
      const double shade = std::clamp((p.y - 8) / 112, 0.0, 1.0);
      Colour colour{(0x5b + (0x3a - 0x5b) * shade) / 255, (0x8d + (0x5f - 0x8d) * shade) / 255,
                    (0xef + (0xc4 - 0xef) * shade) / 255,
                    coverage(rounded_box(p, 8, 8, 112, 112, 26))};
      // The union is the minimum of the distances. The box 28 wide with radius 14 is a capsule,
      // the microphone's body, and 3.5 is the stroke half-width of the holder, stem and base.
      const double microphone =
          std::min({rounded_box(p, 50, 26, 28, 48, 14), lower_half_circle(p, {64, 62}, 26) - 3.5,
                    segment(p, {64, 88}, {64, 102}) - 3.5, segment(p, {50, 102}, {78, 102}) - 3.5});
      colour = blend(colour, {1, 1, 1, coverage(microphone)});
      // Arcs bulging outwards on either side of the microphone, 5 units thick.
      const double waves = std::min(curve(p, {24, 50}, {18, 62}, {24, 74}),
                                    curve(p, {104, 50}, {110, 62}, {104, 74})) -
                           2.5;
      colour = blend(colour, {0xcf / 255.0, 0xe0 / 255.0, 1, coverage(waves)});
      auto byte = [](double value) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
      };
      pixels[static_cast<std::size_t>(row) * size + column] =
          byte(colour.a) << 24 | byte(colour.r) << 16 | byte(colour.g) << 8 | byte(colour.b);
    }
  }
  return pixels;
}

HICON make_app_icon(int size) {
  // Sizes of zero or below are refused before anything is allocated.
  if (size <= 0) return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // rows from the top
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (colour == nullptr) return nullptr;
  const std::vector<std::uint32_t> pixels = draw_app_icon(size);
  // BGRA in memory is 0xAARRGGBB read as a little-endian word.
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint32_t*>(bits));
  // The alpha channel decides what shows; the mask only has to be there, all zeros.
  const std::vector<std::uint8_t> mask_bits(static_cast<std::size_t>((size + 15) / 16) * 2 * size);
  HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
  HICON icon = nullptr;
  if (mask != nullptr) {
    // TRUE makes an icon, so the hotspot fields are unused. CreateIconIndirect copies the bitmaps,
    // which lets both be deleted here whatever the outcome.
    ICONINFO parts{TRUE, 0, 0, mask, colour};
    icon = CreateIconIndirect(&parts);
    DeleteObject(mask);
  }
  DeleteObject(colour);
  return icon;
}

}  // namespace murmelo::platform
