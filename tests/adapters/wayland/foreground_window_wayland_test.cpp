#include "adapters/wayland/foreground_window_wayland.h"

#include <gtest/gtest.h>

#include <string>

#include "adapters/wayland/wayland_desktop.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::wait_until;

// The desktop tests' target window, run natively on the test desktop's sway, is the focused one,
// named by its desktop entry where it has one and by its application id where it has none.
TEST(WaylandForegroundWindow, NamesTheFocusedWaylandWindow) {
  SKIP_WITHOUT_WAYLAND();
  testing::TempDir dir;
  const auto entries = dir.path() / "applications";
  std::filesystem::create_directories(entries);
  auto bare = WaylandForegroundWindow::open(testing::wayland_socket(), {});
  auto named = WaylandForegroundWindow::open(testing::wayland_socket(), {entries});
  ASSERT_TRUE(bare.ok()) << bare.error();
  ASSERT_TRUE(named.ok()) << named.error();
  testing::write_file(entries / "murmelo-target.desktop",
                      "[Desktop Entry]\nType=Application\nName=Target Notes\nExec=true\n"
                      "Categories=Utility;TerminalEmulator;\n");

  testing::WaylandTarget target(dir.path() / "typed.txt");
  ASSERT_TRUE(target.focused_on_sway());
  std::optional<WindowInfo> found;
  ASSERT_TRUE(wait_until([&] { return (found = bare.value()->current()).has_value(); }));
  EXPECT_EQ(found->title, "Murmelo target");
  EXPECT_EQ(found->program, "murmelo-target");
  EXPECT_FALSE(found->terminal);
  EXPECT_EQ(found->handle, 0u);

  found = named.value()->current();
  ASSERT_TRUE(found);
  EXPECT_EQ(found->program, "Target Notes");
  EXPECT_TRUE(found->terminal);
}

}  // namespace
}  // namespace murmelo::platform
