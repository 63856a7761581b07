#include "backend/pill_placement.h"

namespace murmelo::backend {

LogicalPoint pill_position(const MonitorArea& monitor) {
  const double s = monitor.scale > 0 ? monitor.scale : 1;
  return {monitor.x / s + (monitor.width / s - kPillWidth) / 2,
          monitor.y / s + monitor.height / s - kPillHeight - kPillBottomGap};
}

}  // namespace murmelo::backend
