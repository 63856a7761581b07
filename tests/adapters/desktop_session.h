#pragma once

// What the X11 and GTK adapter tests share: whether a display is there, turning the main loop
// until something has happened, and a small window of our own with a text field that receives
// simulated keys and pastes.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/test_environment.h"

namespace murmelo::testing {

// GTK is started once per process, on the test's (main) thread.
inline bool desktop_available() {
  static const bool available =
      std::getenv("DISPLAY") != nullptr && gtk_init_check(nullptr, nullptr);
  return available;
}

#define SKIP_WITHOUT_DESKTOP()                                                        \
  do {                                                                                \
    if (!::murmelo::testing::desktop_available()) {                                   \
      if (::murmelo::testing::in_test_environment()) FAIL() << "no X display or GTK"; \
      GTEST_SKIP() << "needs an X display (run inside scripts/test-env.sh)";          \
    }                                                                                 \
  } while (false)

// Runs the default main context until `done()` or the time is up; returns done().
inline bool turn_main_loop_until(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Never block for long: the condition may change on another thread.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
  }
  return true;
}

// A window with one text field, shown and given the keyboard focus.
class TargetWindow {
 public:
  TargetWindow() {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Murmelo target");
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 80);
    entry_ = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window_), entry_);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    focused_ = turn_main_loop_until([this] {
      return gtk_window_is_active(GTK_WINDOW(window_)) && gtk_widget_has_focus(entry_);
    });
  }
  ~TargetWindow() {
    gtk_widget_destroy(window_);
    turn_main_loop_until([] { return !g_main_context_pending(nullptr); },
                         std::chrono::milliseconds(500));
  }
  TargetWindow(const TargetWindow&) = delete;
  TargetWindow& operator=(const TargetWindow&) = delete;

  bool focused() const { return focused_; }
  std::string text() const { return gtk_entry_get_text(GTK_ENTRY(entry_)); }
  void set_text(const std::string& text) { gtk_entry_set_text(GTK_ENTRY(entry_), text.c_str()); }
  // Waits until the field holds `expected`; returns what it holds then.
  std::string wait_for_text(const std::string& expected) {
    turn_main_loop_until([&] { return text() == expected; });
    return text();
  }

 private:
  GtkWidget* window_;
  GtkWidget* entry_;
  bool focused_ = false;
};

}  // namespace murmelo::testing
