#include "base/moments.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace murmelo {

void report_moment(std::string_view what) {
  static const bool wanted = std::getenv("MURMELO_REPORT_MOMENTS") != nullptr;
  if (!wanted) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // One write for the whole line: the paste and the history write report theirs side by side.
  std::string line = "murmelo: ";
  line += what;
  line += " at " + std::to_string(now.count()) + " ms\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace murmelo
