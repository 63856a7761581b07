#include "adapters/x11/foreground_window_x11.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "adapters/desktop_session.h"
#include "support/temp_dir.h"

// Xlib comes last: its macros (None, Bool, Status) clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#undef Status

extern char** environ;

namespace murmelo::platform {
namespace {

using murmelo::testing::TempDir;
using murmelo::testing::write_file;

// A program of ours on the display, stopped at the end of the test.
class Started {
 public:
  explicit Started(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Started() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  bool running() const { return pid_ > 0; }

 private:
  pid_t pid_ = 0;
};

// Asks until the focused window is the one wanted (the window manager focuses a new window soon
// after it maps).
std::optional<WindowInfo> wait_for_window(X11ForegroundWindow& foreground,
                                          const std::string& title) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::optional<WindowInfo> window;
  while (std::chrono::steady_clock::now() < deadline) {
    window = foreground.current();
    if (window && window->title == title) return window;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return window;
}

class X11Foreground : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(); }
};

TEST_F(X11Foreground, NamesTheFocusedApplication) {
  TempDir applications;
  write_file(applications / "org.example.Notes.desktop",
             "[Desktop Entry]\nType=Application\nName=Notes\nCategories=Office;\n");
  write_file(applications / "mail.desktop",
             "[Desktop Entry]\nType=Application\nName=Thunderbird Mail\nStartupWMClass=Mailer\n");
  auto foreground = X11ForegroundWindow::open({applications.path()});
  ASSERT_TRUE(foreground.ok()) << foreground.error();

  struct Case {
    std::vector<std::string> command;
    std::string title;
    std::string program;
    bool terminal;
  };
  // xterm runs cat, which ends with the terminal, so nothing stays behind.
  const Case cases[] = {
      // xterm sets only WM_NAME (in Latin-1), and has no desktop entry here.
      {{"xterm", "-T", "Café notes", "-e", "cat"}, "Café notes", "XTerm", true},
      {{"xterm", "-name", "notes", "-class", "Notes", "-T", "Draft", "-e", "cat"},
       "Draft",
       "Notes",
       false},
      {{"xterm", "-name", "inbox", "-class", "Mailer", "-T", "Inbox", "-e", "cat"},
       "Inbox",
       "Thunderbird Mail",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    Started program(c.command);
    ASSERT_TRUE(program.running());
    auto window = wait_for_window(**foreground, c.title);
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->title, c.title);
    EXPECT_EQ(window->program, c.program);
    EXPECT_EQ(window->terminal, c.terminal);
  }
}

// A window with a UTF-8 title (one byte broken) and a process id, but no class: the executable
// names it.
TEST_F(X11Foreground, FallsBackToTheExecutableOfTheWindowsProcess) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
  // The last byte is no UTF-8.
  const std::string title = "Entwurf – Übersicht \xff";
  const std::string repaired = "Entwurf – Übersicht \uFFFD";
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  const long pid = ::getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  XSync(display, False);

  auto foreground = X11ForegroundWindow::open({});
  ASSERT_TRUE(foreground.ok());
  auto found = wait_for_window(**foreground, repaired);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->title, repaired);
  EXPECT_EQ(found->program, "test_adapters");
  EXPECT_FALSE(found->terminal);
  // The clipboard tells the reads of the window's own client by it.
  EXPECT_EQ(found->handle, window);
}

}  // namespace
}  // namespace murmelo::platform
