#include "adapters/freedesktop/launch_at_login_xdg.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

namespace murmelo::platform {
namespace {

std::string system_message(int error) {
  return std::strerror(error);
}

Status write_whole(const std::filesystem::path& file, const std::string& text) {
  // A new file beside the old one, renamed over it: a login never finds half an entry.
  const std::filesystem::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("The autostart entry cannot be written: " + system_message(errno) + ".");
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      const int error = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      return fail("The autostart entry cannot be written: " + system_message(error) + ".");
    }
    done += static_cast<std::size_t>(written);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return fail("The autostart entry cannot be written: " + system_message(error) + ".");
  }
  return {};
}

}  // namespace

Result<std::string> desktop_exec_argument(const std::string& argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return fail("A path with control characters cannot start at login.");
    }
    // Inside the quotes these four take a backslash; the file's own string escaping then doubles
    // every backslash once more.
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
    } else if (c == '\\') {
      quoted += "\\\\\\";
    }
    if (c == '%') quoted += '%';  // field codes start with %
    quoted += c;
  }
  return quoted + "\"";
}

XdgLaunchAtLogin::XdgLaunchAtLogin(std::string app_id, std::string app_name,
                                   std::filesystem::path program)
    : app_id_(std::move(app_id)), app_name_(std::move(app_name)), program_(std::move(program)) {
  if (program_.empty()) {
    std::error_code error;
    program_ = std::filesystem::read_symlink("/proc/self/exe", error);
  }
}

std::filesystem::path XdgLaunchAtLogin::entry_path() const {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base = config != nullptr ? config : "";
  // A relative XDG_CONFIG_HOME is invalid and must be ignored.
  if (!base.is_absolute()) base = std::filesystem::path(g_get_home_dir()) / ".config";
  return base / "autostart" / (app_id_ + ".desktop");
}

Status XdgLaunchAtLogin::enable() {
  if (!program_.is_absolute()) return fail("The program's own path is unknown.");
  const std::string exec = MURMELO_TRY(desktop_exec_argument(program_.string()));
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      app_name_ +
      "\n"
      "Exec=" +
      exec +
      " --hidden\n"
      "Icon=" +
      app_id_ +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  const std::filesystem::path file = entry_path();
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (error) return fail("The autostart folder cannot be created: " + error.message() + ".");
  return write_whole(file, entry);
}

Status XdgLaunchAtLogin::disable() {
  if (::unlink(entry_path().c_str()) != 0 && errno != ENOENT) {
    return fail("The autostart entry cannot be removed: " + system_message(errno) + ".");
  }
  return {};
}

bool XdgLaunchAtLogin::is_enabled() {
  std::ifstream in(entry_path());
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string app_id, std::string app_name) {
  return std::make_unique<XdgLaunchAtLogin>(std::move(app_id), std::move(app_name));
}

}  // namespace murmelo::platform
