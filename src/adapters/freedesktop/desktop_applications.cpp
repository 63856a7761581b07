/*
 * Builds the list of application folders from the XDG base-directory variables and indexes the
 * desktop entries in them, so a window's WM_CLASS names can be turned into an application name and
 * a terminal flag. DesktopApplications::find takes the mutex and calls refresh, which rereads
 * every folder only when some folder's modification time differs from the last reading. Entries
 * are kept in folder order, then path order, and find scans them twice: first by StartupWMClass,
 * then by desktop id.
 */
#include "adapters/freedesktop/desktop_applications.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <set>
#include <system_error>

#include "adapters/freedesktop/system_paths.h"
#include "base/ascii.h"
#include "base/text.h"

namespace murmelo::platform {
namespace {

namespace fs = std::filesystem;

// Splits the Categories value on ';' and compares whole fields, so "AudioVideo;TerminalEmulator;"
// contains "TerminalEmulator" but not "Terminal"; a trailing ';' ends the loop because start then
// equals the size.
bool has_category(std::string_view categories, std::string_view wanted) {
  std::size_t start = 0;
  while (start < categories.size()) {
    std::size_t end = categories.find(';', start);
    if (end == std::string_view::npos) end = categories.size();
    if (categories.substr(start, end - start) == wanted) return true;
    start = end + 1;
  }
  return false;
}

// The keys we use from the [Desktop Entry] group; nullopt for entries that are no application.
struct ParsedEntry {
  std::string name;
  std::string wm_class;
  std::string categories;
};

// Reads keys only between a "[Desktop Entry]" header and the next header. Comment lines, lines
// without '=', and localized keys such as "Name[de]" (whose key keeps the bracket) are skipped,
// and a key given twice keeps its last value. An unreadable file yields nullopt.
std::optional<ParsedEntry> parse_entry(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  ParsedEntry entry;
  std::string line;
  bool in_main_group = false;
  bool application = false;
  bool hidden = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      in_main_group = line == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = text::trim(std::string_view(line).substr(0, equals));
    const std::string value = text::trim(std::string_view(line).substr(equals + 1));
    if (key == "Name") entry.name = value;
    if (key == "StartupWMClass") entry.wm_class = value;
    if (key == "Categories") entry.categories = value;
    if (key == "Type") application = value == "Application";
    if (key == "Hidden") hidden = value == "true";
  }
  // Type must be exactly "Application", Hidden anything but "true", and Name not empty.
  if (!application || hidden || entry.name.empty()) return std::nullopt;
  entry.name = text::to_valid_utf8(entry.name);
  return entry;
}

// A folder that cannot be read, a missing one say, gets min(), so it compares equal on each later
// refresh until it appears.
fs::file_time_type changed_at(const fs::path& folder) {
  std::error_code error;
  const fs::file_time_type time = fs::last_write_time(folder, error);
  return error ? fs::file_time_type::min() : time;
}

}  // namespace

// When the user data root cannot be found, that folder is left out. Only absolute fields of
// XDG_DATA_DIRS are kept, which drops the empty fields of "::" or a trailing ':'; the loop runs
// while start <= size so the last field is read too.
std::vector<fs::path> application_folders() {
  std::vector<fs::path> folders;
  if (auto data_home = LinuxSystemPaths().user_data_root(); data_home.ok()) {
    folders.push_back(*data_home / "applications");
  }
  const char* data_dirs = std::getenv("XDG_DATA_DIRS");
  const std::string dirs =
      data_dirs != nullptr && *data_dirs != '\0' ? data_dirs : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const fs::path dir = dirs.substr(start, end - start);
    if (dir.is_absolute()) folders.push_back(dir / "applications");
    start = end + 1;
  }
  return folders;
}

DesktopApplications::DesktopApplications(std::vector<fs::path> folders)
    : folders_(std::move(folders)) {}

void DesktopApplications::refresh() {
  std::vector<fs::file_time_type> now;
  for (const fs::path& folder : folders_) now.push_back(changed_at(folder));
  // Only the folders' own modification times are compared, one per folder in order; the first call
  // always reads, since read_ is still false.
  if (read_ && now == seen_) return;
  seen_ = std::move(now);
  read_ = true;
  entries_.clear();
  std::set<std::string> ids;
  for (const fs::path& folder : folders_) {
    std::error_code error;
    // A folder that is missing or fails to open sets error and adds no files; an error midway
    // keeps the files listed so far.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    std::vector<fs::path> files;
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->path().extension() == ".desktop") files.push_back(it->path());
    }
    // Sorting fixes the order of entries, and with it which match find returns first, whatever
    // order the directory listing gives.
    std::ranges::sort(files);
    for (const fs::path& file : files) {
      // The desktop id: the path below the folder, "/" turned into "-".
      std::string id = file.lexically_relative(folder).replace_extension().string();
      std::ranges::replace(id, '/', '-');
      // The id is claimed before the file is parsed, so an entry in an earlier folder that is
      // hidden or no application still hides the entry with the same id in a later folder.
      if (!ids.insert(id).second) continue;
      auto parsed = parse_entry(file);
      if (!parsed) continue;
      entries_.push_back({ascii_lower(id),
                          ascii_lower(parsed->wm_class),
                          {parsed->name, has_category(parsed->categories, "TerminalEmulator")}});
    }
  }
}

std::optional<DesktopApplication> DesktopApplications::find(std::string_view window_class,
                                                            std::string_view instance) {
  std::vector<std::string> names;
  for (std::string_view name : {window_class, instance}) {
    if (!name.empty()) names.push_back(ascii_lower(name));
  }
  // With neither name given there is nothing to match, and the lock and the refresh are skipped.
  if (names.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  refresh();
  auto named = [&](std::string_view value) {
    return std::ranges::find(names, value) != names.end();
  };
  // Every StartupWMClass match is tried before any id match, so an entry naming the class wins
  // over one whose file merely has that name.
  for (const Entry& entry : entries_) {
    if (!entry.wm_class.empty() && named(entry.wm_class)) return entry.application;
  }
  for (const Entry& entry : entries_) {
    const std::size_t dot = entry.id.rfind('.');
    // The part after the last dot lets "org.gnome.evolution" match the class "evolution"; an id
    // without a dot matches only as a whole.
    if (named(entry.id) || (dot != std::string::npos && named(entry.id.substr(dot + 1)))) {
      return entry.application;
    }
  }
  return std::nullopt;
}

bool is_terminal_name(std::string_view name) {
  static constexpr std::array<std::string_view, 27> kTerminals{"xterm",
                                                               "uxterm",
                                                               "gnome-terminal",
                                                               "gnome-terminal-server",
                                                               "konsole",
                                                               "alacritty",
                                                               "kitty",
                                                               "tilix",
                                                               "terminator",
                                                               "xfce4-terminal",
                                                               "wezterm",
                                                               "org.wezfurlong.wezterm",
                                                               "urxvt",
                                                               "rxvt",
                                                               "st",
                                                               "st-256color",
                                                               "foot",
                                                               "lxterminal",
                                                               "mate-terminal",
                                                               "qterminal",
                                                               "terminology",
                                                               "sakura",
                                                               "guake",
                                                               "yakuake",
                                                               "tilda",
                                                               "kgx",
                                                               "org.gnome.console"};
  // Lower-cases ASCII only and compares whole names, so "XTerm" matches "xterm" but
  // "xterm-256color" matches nothing.
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::string_view terminal : kTerminals) {
    if (lower == terminal) return true;
  }
  return false;
}

}  // namespace murmelo::platform
