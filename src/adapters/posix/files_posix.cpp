#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace murmelo::platform {
namespace {

constexpr mode_t kOwnerOnlyFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerOnlyFolder = S_IRWXU;

}  // namespace

std::FILE* open_file(const std::filesystem::path& file, const char* mode) {
  return std::fopen(file.c_str(), mode);
}

std::FILE* create_private_file(const std::filesystem::path& file) {
  // The rights are given at creation: a file made with the default rights and narrowed afterwards
  // could be opened by anyone in between, and that open would stay good for everything written
  // later. O_EXCL also refuses a link someone left in the name's place.
  const int fd =
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::fdopen(fd, "wb");
  if (stream == nullptr) {
    const int error = errno;
    ::close(fd);
    errno = error;
  }
  return stream;
}

Status make_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), kOwnerOnlyFolder) == 0) return {};
  return fail(std::generic_category().message(errno));
}

void restrict_own_folder(const std::filesystem::path& folder) {
  // Checked and changed through one descriptor, so the folder cannot be swapped for a link or
  // another folder between the look and the change.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  struct stat status {};
  if (::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() &&
      (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    (void)::fchmod(fd, kOwnerOnlyFolder);
  }
  ::close(fd);
}

bool can_write_in(const std::filesystem::path& folder) {
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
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
