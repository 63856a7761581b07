/*
 * On POSIX, paths are already narrow bytes, so fopen takes them unchanged.
 */
#include <unistd.h>

#include "platform/files.h"

namespace murmelo::platform {

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

bool sync_to_disk(std::FILE* file) {
  // Flush first: fsync only reaches the descriptor, not the stream's buffer.
  if (std::fflush(file) != 0) return false;
  return ::fsync(::fileno(file)) == 0;
}

}  // namespace murmelo::platform
