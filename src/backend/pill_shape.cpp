#include "backend/pill_shape.h"

#include <algorithm>
#include <cmath>

#include "backend/pill_placement.h"
#include "base/json.h"

namespace murmelo::backend {

std::optional<PillBox> parse_pill_box(std::string_view message) {
  const json parsed = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_array() || parsed.size() != 4) return std::nullopt;
  int values[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    if (!parsed[i].is_number_integer()) return std::nullopt;
    values[i] = parsed[i].get<int>();
  }
  const PillBox box{values[0], values[1], values[2], values[3]};
  if (box.x < 0 || box.y < 0 || box.width <= 0 || box.height <= 0 ||
      box.x + box.width > kPillWidth || box.y + box.height > kPillHeight) {
    return std::nullopt;
  }
  return box;
}

std::vector<PillBox> capsule_rows(const PillBox& box) {
  std::vector<PillBox> rows;
  const double radius = std::min(box.width, box.height) / 2.0;
  for (int row = 0; row < box.height; ++row) {
    // How far the row's centre line lies inside the rounded ends, measured from the nearer edge.
    const double from_edge = std::min(row + 0.5, box.height - row - 0.5);
    double inset = 0;
    if (from_edge < radius) {
      const double dy = radius - from_edge;
      const double half_chord = std::sqrt(radius * radius - dy * dy);
      // The first pixel column whose centre falls inside the end's circle.
      inset = std::ceil(radius - half_chord - 0.5);
    }
    const int width = box.width - 2 * static_cast<int>(inset);
    if (width > 0) rows.push_back({box.x + static_cast<int>(inset), box.y + row, width, 1});
  }
  return rows;
}

}  // namespace murmelo::backend
