#pragma once

// The indicator's outline as a window shape. Without a compositor the parts of the window the page
// leaves transparent show black, so the window is cut to the capsule the page draws: the page
// reports the capsule's box, and the window keeps the pixels whose centres fall inside it.

#include <optional>
#include <string_view>
#include <vector>

namespace murmelo::backend {

// A box in the indicator window, in logical pixels.
struct PillBox {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PillBox&) const = default;
};

// The page's report, a JSON array [x, y, width, height]; nothing when it is not one, or when the
// box does not lie within the window.
std::optional<PillBox> parse_pill_box(std::string_view message);

// The capsule (a box with fully rounded ends) inside `box` as one run of pixels per row.
std::vector<PillBox> capsule_rows(const PillBox& box);

}  // namespace murmelo::backend
