#pragma once

// Where the recording indicator sits: centred at the bottom of its monitor, 70 logical pixels above
// the monitor's bottom edge. The whole monitor counts, not the work area, so a panel at the bottom
// does not push the indicator up.

namespace murmelo::backend {

inline constexpr int kPillWidth = 150;  // logical pixels
inline constexpr int kPillHeight = 44;
inline constexpr int kPillBottomGap = 70;

// A monitor in physical pixels, with its scale factor (physical pixels per logical pixel).
struct MonitorArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  double scale = 1;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;
};

// The indicator's top-left corner in logical pixels.
LogicalPoint pill_position(const MonitorArea& monitor);

}  // namespace murmelo::backend
