#pragma once

// The installed applications' desktop entries, to name the application a window belongs to: the
// entry whose StartupWMClass is the window's class, else the one whose file is named after it
// ("thunderbird.desktop", "org.gnome.Evolution.desktop" for "evolution"), case-insensitively.
// Entries of an earlier folder hide those of a later one with the same desktop id. The folders
// are read again when one of them has changed.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::platform {

struct DesktopApplication {
  std::string name;       // the entry's Name
  bool terminal = false;  // a terminal emulator (its Categories include TerminalEmulator)
};

// $XDG_DATA_HOME/applications (absolute, else ~/.local/share/applications), then the
// applications folder of each entry of $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> application_folders();

class DesktopApplications {
 public:
  explicit DesktopApplications(std::vector<std::filesystem::path> folders);

  // The application of a window by its WM_CLASS class and instance names.
  std::optional<DesktopApplication> find(std::string_view window_class, std::string_view instance);

 private:
  struct Entry {
    std::string id;        // lower-cased desktop id without ".desktop"
    std::string wm_class;  // lower-cased StartupWMClass
    DesktopApplication application;
  };
  void refresh();  // with mutex_ held

  std::vector<std::filesystem::path> folders_;
  std::mutex mutex_;
  std::vector<std::filesystem::file_time_type> seen_;
  bool read_ = false;
  std::vector<Entry> entries_;
};

// Whether a window class, instance name or Wayland application id is a terminal emulator's, for
// one without a desktop entry that says so; there Ctrl+V is no paste.
bool is_terminal_name(std::string_view name);

}  // namespace murmelo::platform
