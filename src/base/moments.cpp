#include "base/moments.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace murmelo {

void report_moment(std::string_view what) {
  static const bool wanted = std::getenv("MURMELO_REPORT_MOMENTS") != nullptr;
  if (!wanted) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  std::cerr << "murmelo: " << what << " at " << now.count() << " ms" << std::endl;
}

}  // namespace murmelo
