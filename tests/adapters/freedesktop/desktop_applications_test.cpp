/*
 * Checks how DesktopApplications maps a window's class and instance to an application entry from
 * .desktop files in ordered folders. It also checks how application_folders derives those folders
 * from the XDG variables, and which names is_terminal_name counts as terminals. The first test
 * builds two temporary folders, the user's ahead of the system's, and runs each lookup rule
 * through a table of cases.
 */
#include "adapters/freedesktop/desktop_applications.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using murmelo::testing::TempDir;
using murmelo::testing::write_file;

// The Name[de] key and the trailing action group carry values that must not win. The expected
// names come only from the plain Name key of the main group.
std::string entry(const std::string& name, const std::string& more = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[de]=Lokal\nExec=x\n" + more +
         "\n[Desktop Action new]\nName=Not this one\nStartupWMClass=Other\n";
}

TEST(DesktopApplications, NamesAWindowByItsClassThroughTheEntries) {
  TempDir home;
  TempDir system;
  std::filesystem::create_directories(home / "kde4");
  std::filesystem::create_directories(system / "kde4");
  write_file(system / "thunderbird.desktop", entry("Thunderbird Mail"));
  write_file(system / "org.gnome.Evolution.desktop", entry("Evolution"));
  // chat.desktop declares StartupWMClass=Slack, while slack.desktop matches only by file name. The
  // "slack" case expects the former, so a declared class outranks the file name.
  write_file(system / "chat.desktop", entry("Slack", "StartupWMClass=Slack"));
  write_file(system / "slack.desktop", entry("Slack (by file name)"));
  write_file(system / "kgx.desktop", entry("Console", "Categories=GTK;System;TerminalEmulator;"));
  write_file(system / "gone.desktop", entry("Gone", "Hidden=true"));
  write_file(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");
  // The same desktop id, kde4-okular, sits in both folders. The home folder is passed first, so
  // its entry is expected to win.
  write_file(system / "kde4" / "okular.desktop", entry("Okular (system)"));
  write_file(home / "kde4" / "okular.desktop", entry("Okular (mine)"));
  // \xe9 alone is not valid UTF-8. The matching case expects it replaced by U+FFFD, not the file
  // skipped.
  write_file(system / "latin1.desktop", "[Desktop Entry]\nType=Application\nName=Caf\xe9\n");
  DesktopApplications applications({home.path(), system.path()});

  struct Case {
    const char* window_class;
    const char* instance;
    std::optional<std::string> name;
    bool terminal = false;
  };
  const Case cases[] = {
      {"Thunderbird", "Mail", "Thunderbird Mail"},  // the file's name, whatever the case
      {"evolution", "", "Evolution"},               // the last part of a reverse-DNS name
      {"slack", "slack", "Slack"},                  // StartupWMClass comes first
      {"Kgx", "kgx", "Console", true},
      {"Other", "other", std::nullopt},  // keys of other groups do not count
      {"gone", "", std::nullopt},
      {"link", "", std::nullopt},
      {"latin1", "", "Caf\uFFFD"},           // a file that is not UTF-8 still names its application
      {"", "kde4-okular", "Okular (mine)"},  // the first folder hides the same desktop id later
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window_class) + "/" + c.instance);
    auto found = applications.find(c.window_class, c.instance);
    // Presence is compared first, so c.name is dereferenced below only when a name is expected.
    ASSERT_EQ(found.has_value(), c.name.has_value());
    if (!found) continue;
    EXPECT_EQ(found->name, *c.name);
    EXPECT_EQ(found->terminal, c.terminal);
  }

  // A newly installed application is found without a restart.
  write_file(system / "zed.desktop", entry("Zed"));
  // The folder's modification time is moved five seconds ahead of the earlier lookups, and find is
  // then expected to see zed.desktop without a new DesktopApplications.
  std::filesystem::last_write_time(
      system.path(), std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  EXPECT_EQ(applications.find("zed", "")->name, "Zed");
}

TEST(DesktopApplications, FoldersFollowTheXdgVariables) {
  const char* saved_home = std::getenv("XDG_DATA_HOME");
  const char* saved_dirs = std::getenv("XDG_DATA_DIRS");
  const std::string home = saved_home ? saved_home : "";
  const std::string dirs = saved_dirs ? saved_dirs : "";

  ::setenv("XDG_DATA_HOME", "/data/home", 1);
  ::setenv("XDG_DATA_DIRS", "/opt/share:relative:/usr/share", 1);
  EXPECT_EQ(application_folders(),
            (std::vector<std::filesystem::path>{
                "/data/home/applications", "/opt/share/applications", "/usr/share/applications"}));
  ::unsetenv("XDG_DATA_DIRS");
  // With XDG_DATA_DIRS unset, the expected system folders are /usr/local/share and /usr/share.
  EXPECT_EQ(application_folders(), (std::vector<std::filesystem::path>{
                                       "/data/home/applications", "/usr/local/share/applications",
                                       "/usr/share/applications"}));

  // XDG_DATA_DIRS is already unset here, so it needs setting back only when it had a value before
  // the test.
  saved_home ? ::setenv("XDG_DATA_HOME", home.c_str(), 1) : ::unsetenv("XDG_DATA_HOME");
  if (saved_dirs) ::setenv("XDG_DATA_DIRS", dirs.c_str(), 1);
}

TEST(TerminalNames, AreKnownByName) {
  for (const char* name : {"XTerm", "gnome-terminal-server", "konsole", "Alacritty", "kitty",
                           "org.wezfurlong.wezterm", "URxvt", "Xfce4-terminal"}) {
    EXPECT_TRUE(is_terminal_name(name)) << name;
  }
  // "terminal-notes" shows that a name merely beginning with a terminal word does not count.
  for (const char* name : {"firefox", "Thunderbird", "", "terminal-notes"}) {
    EXPECT_FALSE(is_terminal_name(name)) << name;
  }
}

}  // namespace
}  // namespace murmelo::platform
