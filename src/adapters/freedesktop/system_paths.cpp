/*
 * Finds the per-user folders and host facts on Linux from the environment, the passwd database and
 * /proc. Each lookup returns an empty path or string when it finds nothing, except user_data_root,
 * which fails when no home folder can be found.
 */
#include "adapters/freedesktop/system_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

namespace murmelo::platform {
namespace {

// An unset variable and an empty one both come back as an empty string.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::filesystem::path home_from_passwd() {
  // sysconf gives -1 when the system sets no limit, and the buffer then falls back to 16384 bytes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr) {
    // Any lookup failure returns an empty path, which user_data_root treats as no home folder.
    return {};
  }
  return found->pw_dir;
}

}  // namespace

Result<std::filesystem::path> LinuxSystemPaths::user_data_root() {
  // A relative XDG_DATA_HOME is invalid and must be ignored, or the data would follow the working
  // folder around.
  const std::filesystem::path xdg = environment("XDG_DATA_HOME");
  if (xdg.is_absolute()) return xdg;
  std::filesystem::path home = environment("HOME");
  if (home.empty()) home = home_from_passwd();
  if (home.empty()) return fail("cannot find the home folder");
  return home / ".local" / "share";
}

std::filesystem::path LinuxSystemPaths::runtime_dir() {
  const std::filesystem::path xdg = environment("XDG_RUNTIME_DIR");
  return xdg.is_absolute() ? xdg : std::filesystem::path();
}

std::filesystem::path LinuxSystemPaths::executable_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  // An unreadable link yields an empty path rather than an error.
  return error ? std::filesystem::path() : exe.parent_path();
}

std::string LinuxSystemPaths::host_name() {
  char name[256] = {};
  // The buffer starts zeroed and gethostname may write one byte less than its size, so the last
  // byte stays a terminator even when the name is cut short.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::unique_ptr<SystemPaths> make_system_paths() {
  return std::make_unique<LinuxSystemPaths>();
}

}  // namespace murmelo::platform
