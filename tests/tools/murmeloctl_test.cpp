// Runs the built murmeloctl on temporary data folders, as a user's script would.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/ctl_runner.h"

namespace murmelo {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

using testing::CtlRun;

// Each test gets two fresh temporary folders. io_ is handed to every run, and data_ is the folder
// tests pass as --data-dir or XDG_DATA_HOME.
class Murmeloctl : public ::testing::Test {
 protected:
  // Runs murmeloctl with `args`; `env` holds NAME=value words put before it.
  CtlRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return testing::run_murmeloctl(args, io_.path(), env);
  }

  TempDir io_;
  TempDir data_;
};

constexpr const char* kDefaultsStart = "{\n  \"shortcut\": \"CapsLock\",\n";
// Defaults end with keep_audio true and settings_rev 2, and no newline follows the closing brace.
constexpr const char* kDefaultsEnd = ",\n  \"keep_audio\": true,\n  \"settings_rev\": 2\n}";

TEST_F(Murmeloctl, UsageAndArgumentErrors) {
  const CtlRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: murmeloctl [--data-dir DIR] SUBCOMMAND")) << help.out;
  EXPECT_NE(help.out.find("\n  settings\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");

  // Each case pairs a bad command line with a fragment of its error. An empty "--data-dir=" counts
  // as a missing folder.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"no arguments", {}, "usage: murmeloctl"},
      {"unknown subcommand", {"frobnicate"}, "murmeloctl: unknown subcommand frobnicate"},
      {"unknown option", {"--verbose", "settings"}, "murmeloctl: unknown option --verbose"},
      {"folder missing", {"--data-dir"}, "murmeloctl: --data-dir needs a folder"},
      {"empty folder", {"--data-dir=", "settings"}, "murmeloctl: --data-dir needs a folder"},
      {"extra arguments",
       {"--data-dir", data_.path().string(), "settings", "x"},
       "murmeloctl: settings takes no arguments"},
      {"dictate without a command", {"dictate"}, "usage: murmeloctl dictate toggle|start|stop"},
      {"dictate with another word", {"dictate", "pause"}, "usage: murmeloctl dictate toggle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CtlRun r = run(c.args);
    // Every bad command line exits 1, prints nothing to standard output, and reports on standard
    // error.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// The doctor says what dictation can reach in each kind of graphical session.
TEST_F(Murmeloctl, DoctorNamesTheDisplaySession) {
  // Each case sets up one kind of session through the environment and gives the line the doctor
  // must print. With WAYLAND_DISPLAY set, the doctor says no shortcut of the program's own can be
  // grabbed, even though DISPLAY is set too.
  struct Case {
    std::vector<std::string> env;
    const char* line;
  } cases[] = {
      {{"-u", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE=x11", "DISPLAY=:7"},
       "display session: ok (X11)\n"},
      {{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:7"},
       "display session: Wayland: the program cannot grab a shortcut of its own here"},
      {{"-u", "WAYLAND_DISPLAY", "-u", "DISPLAY", "-u", "XDG_SESSION_TYPE"},
       "display session: no graphical session"},
  };
  for (const auto& c : cases) {
    // The expected line doubles as the case's name in failure reports.
    SCOPED_TRACE(c.line);
    const CtlRun r = run({"--data-dir", data_.path().string(), "doctor"}, c.env);
    EXPECT_NE(r.out.find(c.line), std::string::npos) << r.out;
  }
}

// With nobody to drive, the command says so instead of starting the program.
TEST_F(Murmeloctl, DictateWithoutARunningProgramSaysSo) {
  // The check needs a session bus, so without one the test is skipped.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  const CtlRun r = run({"dictate", "toggle"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "murmeloctl: Murmelo is not running.\n");
}

TEST_F(Murmeloctl, SettingsOnAFreshFolderPrintsTheDefaultsAndWritesNoFile) {
  // A nested folder that does not exist yet must be created, parents included.
  const auto dir = data_ / "deeper" / "data";
  const CtlRun r = run({"--data-dir", dir.string(), "settings"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kDefaultsStart)) << r.out;
  EXPECT_TRUE(r.out.ends_with(kDefaultsEnd)) << r.out;
  EXPECT_EQ(r.err, "");
  // The history database is created, but defaults are never written to settings.json.
  EXPECT_TRUE(std::filesystem::exists(dir / "history.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST_F(Murmeloctl, SettingsPrintsWhatStartUpWouldHold) {
  // Revision 1 is migrated and rewritten to exactly the printed text. A partial file loses its
  // unknown key but stays untouched on disk. A duplicate key makes the file invalid, so defaults
  // such as the light theme are printed and the file is left alone.
  struct Case {
    const char* what;
    std::string file;
    bool rewritten;
    const char* expect_in_output;
  } cases[] = {
      {"old revision is migrated",
       R"({"shortcut": "CommandOrControl+Shift+Space", "theme": "dark", "settings_rev": 1})", true,
       "  \"shortcut\": \"CapsLock\",\n"},
      {"partial file", R"({"theme": "dark", "unknown": 1})", false, "  \"theme\": \"dark\",\n"},
      {"invalid file", R"({"theme": "dark", "theme": "dark"})", false, "  \"theme\": \"light\",\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "settings.json", c.file);
    const CtlRun r = run({"--data-dir=" + dir.path().string(), "settings"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.expect_in_output), std::string::npos) << r.out;
    // Unknown keys never reach the printed settings.
    EXPECT_EQ(r.out.find("unknown"), std::string::npos) << r.out;
    if (c.rewritten) {
      EXPECT_EQ(read_file(dir / "settings.json"), r.out);
    } else {
      EXPECT_EQ(read_file(dir / "settings.json"), c.file);
    }
  }
}

TEST_F(Murmeloctl, WithoutDataDirTheUsersDataFolderIsUsed) {
  // Without --data-dir the data folder is app.murmelo.Murmelo under XDG_DATA_HOME.
  const CtlRun r = run({"settings"}, {"XDG_DATA_HOME=" + data_.path().string()});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kDefaultsStart)) << r.out;
  EXPECT_TRUE(std::filesystem::exists(data_ / "app.murmelo.Murmelo" / "history.sqlite"));
}

TEST_F(Murmeloctl, AFolderThatCannotBeCreatedIsAnError) {
  write_file(data_ / "file", "x");
  // A regular file stands in the folder's path, so creating the folder must fail with the system's
  // "Not a directory".
  const CtlRun r = run({"--data-dir", (data_ / "file" / "data").string(), "settings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot create the data folder"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace murmelo
