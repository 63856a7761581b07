#pragma once

// What the Wayland adapter tests share: the test desktop's sway (scripts/test-env.sh), its
// clipboard, and the desktop tests' target window run there as a native Wayland client.

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace murmelo::testing {

inline std::string wayland_socket() {
  const char* socket = std::getenv("MURMELO_TEST_WAYLAND_DISPLAY");
  return socket != nullptr ? socket : "";
}

#define SKIP_WITHOUT_WAYLAND()                                                          \
  do {                                                                                  \
    if (::murmelo::testing::wayland_socket().empty()) {                                 \
      if (::murmelo::testing::in_test_environment()) FAIL() << "no Wayland desktop";    \
      GTEST_SKIP() << "needs the test desktop's sway (run inside scripts/test-env.sh)"; \
    }                                                                                   \
  } while (false)

// Polls every 20 ms until `done()` or the time is up; returns done().
inline bool wait_until(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The standard output of a shell command run against the test desktop's sway.
inline std::string on_sway(const std::string& command) {
  const std::string line =
      "WAYLAND_DISPLAY='" + wayland_socket() + "' SWAYSOCK='" +
      (std::getenv("MURMELO_TEST_SWAYSOCK") ? std::getenv("MURMELO_TEST_SWAYSOCK") : "") + "' " +
      command;
  std::string out;
  if (FILE* pipe = popen(line.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Puts `text` on the Wayland clipboard as another application does (wl-copy stays to serve it).
inline bool set_wayland_clipboard(const std::string& text) {
  // wl-copy stays behind to serve the text: none of our pipes may stay open in it.
  on_sway("wl-copy -- '" + text + "' </dev/null >/dev/null 2>&1");
  return wait_until([&] { return on_sway("wl-paste -n") == text; });
}

// The target window (tests/desktop/target_window.py) as a native Wayland client of the compositor
// at `socket` (the test desktop's sway unless named); what its field holds is written to `out`.
class WaylandTarget {
 public:
  explicit WaylandTarget(std::filesystem::path out, const std::string& socket = wayland_socket())
      : out_(std::move(out)) {
    gchar* argv[] = {const_cast<gchar*>("/usr/bin/python3"),
                     const_cast<gchar*>(MURMELO_TARGET_WINDOW), const_cast<gchar*>(out_.c_str()),
                     nullptr};
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "WAYLAND_DISPLAY", socket.c_str(), TRUE);
    envp = g_environ_setenv(envp, "GDK_BACKEND", "wayland", TRUE);
    envp = g_environ_unsetenv(envp, "DISPLAY");
    spawned_ = g_spawn_async(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                             &pid_, nullptr);
    g_strfreev(envp);
  }
  ~WaylandTarget() {
    if (!spawned_) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
  }
  WaylandTarget(const WaylandTarget&) = delete;
  WaylandTarget& operator=(const WaylandTarget&) = delete;

  bool spawned() const { return spawned_; }
  // Waits until sway gives the window the focus, which it does once the window shows.
  bool focused_on_sway() const {
    return spawned_ && wait_until([] {
             return on_sway(
                        "swaymsg -t get_tree -r | python3 -c \"import json,sys\n"
                        "def walk(n):\n"
                        "  yield n\n"
                        "  for c in n.get('nodes',[])+n.get('floating_nodes',[]): "
                        "yield from walk(c)\n"
                        "print(any(n.get('focused') and n.get('app_id')=='murmelo-target' "
                        "for n in walk(json.load(sys.stdin))))\"") == "True\n";
           });
  }
  std::string text() const {
    std::error_code ec;
    return std::filesystem::exists(out_, ec) ? read_file(out_) : std::string();
  }
  // Turns the default main context meanwhile: a portal's replies may arrive there.
  std::string wait_for_text(const std::string& expected) const {
    wait_until([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return text() == expected;
    });
    return text();
  }

 private:
  std::filesystem::path out_;
  GPid pid_ = 0;
  bool spawned_ = false;
};

}  // namespace murmelo::testing
