/*
 * Checks that XdgLaunchAtLogin writes an autostart entry that starts the program hidden, reads an
 * entry marked Hidden as disabled, and disables by removing the entry. It also checks that
 * desktop_exec_argument quotes a path for an Exec line. The fixture points XDG_CONFIG_HOME at a
 * temporary folder in SetUp and restores or unsets it in TearDown, so the real configuration is
 * left alone.
 */
#include "adapters/freedesktop/launch_at_login_xdg.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Points XDG_CONFIG_HOME at a fresh folder for one test.
class XdgAutostart : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    if (saved != nullptr) saved_ = saved;
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  }
  void TearDown() override {
    if (saved_) {
      ::setenv("XDG_CONFIG_HOME", saved_->c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }

  std::filesystem::path executable(const std::string& name) {
    const auto program = dir_ / name;
    write_file(program, "#!/bin/sh\n");
    ::chmod(program.c_str(), 0755);
    return program;
  }

  TempDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(XdgAutostart, EnablesWithTheProgramAndHiddenAndDisablesByRemovingTheEntry) {
  // The name holds a double quote, a dollar sign, a backtick and a backslash, all of which the
  // Exec line must escape. The expected text escapes each twice: once for the Exec quoting, once
  // for the key file's string escapes.
  const auto program = executable("My Apps \"new\" $HOME `x` back\\slash");
  XdgLaunchAtLogin launch("app.murmelo.Murmelo", "Murmelo", program);
  const auto entry = dir_ / "config" / "autostart" / "app.murmelo.Murmelo.desktop";
  EXPECT_EQ(launch.entry_path(), entry);
  EXPECT_FALSE(launch.is_enabled());

  ASSERT_TRUE(launch.enable().ok());
  EXPECT_TRUE(launch.is_enabled());
  struct stat info {};
  ASSERT_EQ(::stat(entry.c_str(), &info), 0);
  // Only the permission bits are compared: 0644, readable by all, writable only by the owner.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  const std::string text = read_file(entry);
  EXPECT_NE(
      text.find("\nExec=\"" + dir_.path().string() +
                "/My Apps \\\\\"new\\\\\" \\\\$HOME \\\\`x\\\\` back\\\\\\\\slash\" --hidden\n"),
      std::string::npos)
      << text;

  // Read back the way desktops do (the file's string escapes, then the Exec line's quoting):
  // exactly our program and its one argument.
  GKeyFile* keys = g_key_file_new();
  ASSERT_TRUE(g_key_file_load_from_file(keys, entry.c_str(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
  ASSERT_NE(exec, nullptr);
  gchar** argv = nullptr;
  // g_shell_parse_argv undoes the Exec quoting. Exactly two words show the spaces and special
  // characters stayed inside the program path.
  ASSERT_TRUE(g_shell_parse_argv(exec, nullptr, &argv, nullptr));
  ASSERT_EQ(g_strv_length(argv), 2u);
  EXPECT_EQ(std::string(argv[0]), program.string());
  EXPECT_STREQ(argv[1], "--hidden");
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(keys);

  // Switched off by the desktop's own settings.
  write_file(entry, text + "Hidden=true\n");
  EXPECT_FALSE(launch.is_enabled());

  ASSERT_TRUE(launch.enable().ok());  // rewrites it whole
  EXPECT_TRUE(launch.is_enabled());
  ASSERT_TRUE(launch.disable().ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(launch.is_enabled());
  EXPECT_TRUE(launch.disable().ok());  // nothing to remove
}

TEST(DesktopExecArgument, QuotesWhatTheExecLineReservesAndRefusesControlCharacters) {
  EXPECT_EQ(*desktop_exec_argument("/usr/bin/murmelo"), "\"/usr/bin/murmelo\"");
  // The percent sign is doubled because an Exec line reserves % for field codes.
  EXPECT_EQ(*desktop_exec_argument("/opt/100% sure/m"), "\"/opt/100%% sure/m\"");
  // A newline cannot appear in an Exec line, so the result is an error rather than a quoted
  // string.
  EXPECT_FALSE(desktop_exec_argument("/opt/line\nbreak/m").ok());
}

}  // namespace
}  // namespace murmelo::platform
