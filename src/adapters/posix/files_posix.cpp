#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace murmelo::platform {

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

Status sync_to_disk(std::FILE* file) {
  errno = 0;
  if (std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0) return {};
  return fail(std::generic_category().message(errno != 0 ? errno : EIO));
}

bool exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b) {
  return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace murmelo::platform
