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

class Murmeloctl : public ::testing::Test {
 protected:
  // Runs murmeloctl with `args`; `env` holds NAME=value words put before it.
  CtlRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    return testing::run_murmeloctl(args, io_.path(), env);
  }

  TempDir io_;
  TempDir data_;
};

// Start of the printed defaults: pretty-printed JSON with two-space indents and the shortcut,
// CapsLock, as the first key. Tests match only the two ends, so fields in between may change
// without breaking them.
constexpr const char* kDefaultsStart = "{\n  \"shortcut\": \"CapsLock\",\n";
// End of the printed defaults: keep_audio true and settings_rev 2 are the last two keys, and no
// newline follows the closing brace.
constexpr const char* kDefaultsEnd = ",\n  \"keep_audio\": true,\n  \"settings_rev\": 2\n}";

TEST_F(Murmeloctl, UsageAndArgumentErrors) {
  // Help is not an error: it exits 0, writes the usage to standard output, and leaves standard
  // error empty.
  const CtlRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_TRUE(help.out.starts_with("usage: murmeloctl [--data-dir DIR] SUBCOMMAND")) << help.out;
  EXPECT_NE(help.out.find("\n  settings\n"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");

  // Each case is a bad command line and a fragment its error message must contain. "--data-dir="
  // with an empty value is rejected like a missing one. The extra-arguments case passes a real
  // folder, so only the trailing "x" is at fault.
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

// The doctor says, for each thing dictation needs from the desktop, how this session provides it,
// and where the compositor keeps the keys to itself, the bindings to add.
TEST_F(Murmeloctl, DoctorSaysHowTheSessionServesEachNeed) {
  // The doctor prints the absolute path of the binary inside the bindings it suggests, so the
  // expected lines are built from the same canonical path. canonical throws if MURMELOCTL_PATH
  // does not exist.
  const std::string ctl = std::filesystem::canonical(MURMELOCTL_PATH).string();
  // The desktop the tests run in says nothing about the cases below.
  const std::vector<std::string> clean = {
      "-u", "SWAYSOCK", "-u", "HYPRLAND_INSTANCE_SIGNATURE", "-u", "XDG_CURRENT_DESKTOP"};
  // `lines` must each appear in the output and `absent` must not. In the X11 case no "Hint: Add"
  // may be printed, because XGrabKey lets the program grab the key itself. In the GNOME case,
  // found inside the colon-separated "ubuntu:GNOME", the advice is a toggle command and never
  // "dictate start".
  struct Case {
    const char* what;
    std::vector<std::string> env;
    const char* settings;  // settings.json, or null for the defaults
    std::vector<std::string> lines;
    std::vector<std::string> absent;
  } cases[] = {
      {"X11",
       {"-u", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE=x11", "DISPLAY=:7"},
       nullptr,
       {"display session: ok (X11)\n", "dictation shortcut: ok (XGrabKey)\n",
        "paste keystroke: ok (XTest)\n", "clipboard: ok (the X11 CLIPBOARD selection)\n",
        "focused application: ok (_NET_ACTIVE_WINDOW)\n"},
       {"Hint: Add"}},
      {"Wayland without a compositor to ask: the commands to bind",
       {"WAYLAND_DISPLAY=murmelo-no-such-socket", "DISPLAY=:7"},
       nullptr,
       {"display session: ok (Wayland, an unknown compositor)\n",
        "to the first command when pressed and to the second when released:\n    " + ctl +
            " dictate start\n    " + ctl + " dictate stop\n",
        "paste keystroke: the compositor lends no virtual keyboard",
        "clipboard: the compositor lends the clipboard only to the focused window",
        "recording indicator: ok (a normal window"},
       {}},
      {"Hyprland, hold to talk on another key",
       {"WAYLAND_DISPLAY=murmelo-no-such-socket", "HYPRLAND_INSTANCE_SIGNATURE=x"},
       R"({"shortcut": "Super+Shift+D", "settings_rev": 2})",
       {"ok (Wayland, Hyprland)", "hyprland.conf:\n    bind = SUPER SHIFT, d, exec, " + ctl +
                                      " dictate start\n    bindr = SUPER SHIFT, d, exec, " + ctl +
                                      " dictate stop\n"},
       {}},
      {"GNOME: a custom shortcut toggles",
       {"WAYLAND_DISPLAY=murmelo-no-such-socket", "XDG_CURRENT_DESKTOP=ubuntu:GNOME"},
       nullptr,
       {"ok (Wayland, GNOME)",
        "Custom Shortcuts, add a shortcut with this command (each press "
        "starts or stops dictation):\n    " +
            ctl + " dictate toggle\n"},
       {"dictate start"}},
      {"no graphical session",
       {"-u", "WAYLAND_DISPLAY", "-u", "DISPLAY", "-u", "XDG_SESSION_TYPE"},
       nullptr,
       {"display session: no graphical session"},
       {"dictation shortcut", "paste keystroke", "clipboard"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh data folder for each case, so the Hyprland case's settings.json cannot change the
    // defaults the other cases expect.
    TempDir data;
    // With no file written, the doctor works from the defaults, whose shortcut is CapsLock.
    if (c.settings != nullptr) write_file(data / "settings.json", c.settings);
    std::vector<std::string> env = clean;
    // The case's words come after the clean ones, so a case can set again a variable the clean
    // list removes, such as HYPRLAND_INSTANCE_SIGNATURE.
    env.insert(env.end(), c.env.begin(), c.env.end());
    const CtlRun r = run({"--data-dir", data.path().string(), "doctor"}, env);
    for (const std::string& line : c.lines)
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    for (const std::string& text : c.absent)
      EXPECT_EQ(r.out.find(text), std::string::npos) << text << "\n" << r.out;
  }
}

// On the test desktop's sway the doctor names the protocols it found and sway's own bindings, in
// toggle mode one that toggles.
TEST_F(Murmeloctl, DoctorOnSwayNamesItsProtocolsAndBindings) {
  const char* socket = std::getenv("MURMELO_TEST_WAYLAND_DISPLAY");
  const char* sway = std::getenv("MURMELO_TEST_SWAYSOCK");
  if (socket == nullptr || sway == nullptr) {
    // Inside the test environment a missing sway is a failure; everywhere else the test is only
    // skipped.
    if (std::getenv("MURMELO_TEST_ENV") != nullptr) FAIL() << "no Wayland desktop";
    GTEST_SKIP() << "needs the test desktop's sway (run inside scripts/test-env.sh)";
  }
  const std::string ctl = std::filesystem::canonical(MURMELOCTL_PATH).string();
  // Toggle mode on Ctrl+Alt+Space. The expected binding therefore uses "dictate toggle" and writes
  // the key in sway's lowercase form, "space".
  write_file(data_ / "settings.json",
             R"({"shortcut": "Ctrl+Alt+Space", "hold_to_talk": false, "settings_rev": 2})");
  // Removing XDG_CURRENT_DESKTOP and HYPRLAND_INSTANCE_SIGNATURE leaves SWAYSOCK as the only sign
  // of the compositor, so it is named sway.
  const CtlRun r = run({"--data-dir", data_.path().string(), "doctor"},
                       {"-u", "XDG_CURRENT_DESKTOP", "-u", "HYPRLAND_INSTANCE_SIGNATURE",
                        std::string("WAYLAND_DISPLAY=") + socket, std::string("SWAYSOCK=") + sway});
  for (const std::string& line : {
           std::string("display session: ok (Wayland, sway)\n"),
           "~/.config/sway/config and reload sway (swaymsg reload):\n    bindsym Ctrl+Alt+space "
           "exec " +
               ctl + " dictate toggle\n",
           std::string("paste keystroke: ok (zwp_virtual_keyboard_v1)\n"),
           std::string("clipboard: ok (zwlr_data_control_v1)\n"),
           std::string("focused application: ok (zwlr_foreign_toplevel_manager_v1)\n"),
           std::string("recording indicator: ok (zwlr_layer_shell_v1)\n"),
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// With nobody to drive, the command says so instead of starting the program.
TEST_F(Murmeloctl, DictateWithoutARunningProgramSaysSo) {
  // The check needs a session bus to ask whether the program is running, so without one the test
  // is skipped.
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no session bus";
  const CtlRun r = run({"dictate", "toggle"});
  EXPECT_EQ(r.code, 1);
  // The whole of standard error is compared, so the message must be exactly this one line.
  EXPECT_EQ(r.err, "murmeloctl: Murmelo is not running.\n");
}

TEST_F(Murmeloctl, SettingsOnAFreshFolderPrintsTheDefaultsAndWritesNoFile) {
  // The folder is two levels below data_ and does not exist yet, so the command must create its
  // parents too.
  const auto dir = data_ / "deeper" / "data";
  const CtlRun r = run({"--data-dir", dir.string(), "settings"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with(kDefaultsStart)) << r.out;
  EXPECT_TRUE(r.out.ends_with(kDefaultsEnd)) << r.out;
  EXPECT_EQ(r.err, "");
  // Reading the settings still creates the history database, but defaults are never written back
  // to settings.json.
  EXPECT_TRUE(std::filesystem::exists(dir / "history.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));
}

TEST_F(Murmeloctl, SettingsPrintsWhatStartUpWouldHold) {
  // Revision 1 is migrated: its shortcut becomes CapsLock and the file is rewritten to exactly
  // what was printed. A partial file keeps its theme and loses its unknown key, but stays
  // untouched on disk. A duplicate key makes the file invalid, so the default light theme is
  // printed and the file is left as it was.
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
    // This run uses the "--data-dir=DIR" form of the option, where the other tests pass the folder
    // as a separate word.
    const CtlRun r = run({"--data-dir=" + dir.path().string(), "settings"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.expect_in_output), std::string::npos) << r.out;
    // In every case, unknown keys such as "unknown" never reach the printed settings.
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
  // A regular file stands where a parent folder should be, so the data folder cannot be created.
  const CtlRun r = run({"--data-dir", (data_ / "file" / "data").string(), "settings"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot create the data folder"), std::string::npos) << r.err;
  // The error carries the system's own reason, ENOTDIR's "Not a directory", after the program's
  // message.
  EXPECT_NE(r.err.find("Not a directory"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace murmelo
