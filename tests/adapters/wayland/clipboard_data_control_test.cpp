#include "adapters/wayland/clipboard_data_control.h"

#include <gtest/gtest.h>

#include <string>

#include "adapters/wayland/wayland_desktop.h"

namespace murmelo::platform {
namespace {

using testing::on_sway;
using testing::wait_until;

std::unique_ptr<WaylandDataControlClipboard> open_clipboard() {
  auto opened = WaylandDataControlClipboard::open(testing::wayland_socket());
  EXPECT_TRUE(opened.ok()) << opened.error();
  return opened.ok() ? std::move(opened).value() : nullptr;
}

// Other applications (wl-copy, wl-paste) and a second copy of the adapter share the test
// desktop's clipboard with the adapter, which never has the keyboard focus.
TEST(WaylandClipboard, ServesAndReadsTheClipboardWithItsPasswordHint) {
  SKIP_WITHOUT_WAYLAND();
  auto clipboard = open_clipboard();
  auto password_manager = open_clipboard();
  ASSERT_TRUE(clipboard && password_manager);

  // Another application's text.
  ASSERT_TRUE(testing::set_wayland_clipboard("their words"));
  EXPECT_EQ(clipboard->text(), "their words");
  EXPECT_EQ(clipboard->snapshot(), (ClipboardSnapshot{"their words", false}));

  // Ours, marked for clipboard managers to skip.
  ASSERT_TRUE(clipboard->set_text("dictated words", ClipboardHistory::kSkip).ok());
  EXPECT_EQ(on_sway("wl-paste -n"), "dictated words");
  EXPECT_NE(on_sway("wl-paste --list-types").find("x-kde-passwordManagerHint"), std::string::npos);
  EXPECT_EQ(clipboard->text(), "dictated words");

  // A password manager's copy is taken with its hint, and put back with it.
  ASSERT_TRUE(password_manager->set_text("hunter2", ClipboardHistory::kSkip).ok());
  const std::optional<ClipboardSnapshot> secret = clipboard->snapshot();
  EXPECT_EQ(secret, (ClipboardSnapshot{"hunter2", true}));
  ASSERT_TRUE(clipboard->set_text("dictated words", ClipboardHistory::kSkip).ok());
  ASSERT_TRUE(secret && restore(*clipboard, *secret).ok());
  EXPECT_EQ(on_sway("wl-paste -n"), "hunter2");
  EXPECT_NE(on_sway("wl-paste --list-types").find("x-kde-passwordManagerHint"), std::string::npos);

  // Text the user copies on purpose carries no hint.
  ASSERT_TRUE(clipboard->set_text("kept words", ClipboardHistory::kKeep).ok());
  EXPECT_EQ(on_sway("wl-paste --list-types").find("x-kde-passwordManagerHint"), std::string::npos);

  ASSERT_TRUE(clipboard->clear().ok());
  EXPECT_EQ(clipboard->text(), std::nullopt);
}

TEST(WaylandClipboard, OnlyAReadAfterThePasteKeystrokeCountsAndOnlyOnceItHadTimeToFinish) {
  SKIP_WITHOUT_WAYLAND();
  auto clipboard = open_clipboard();
  ASSERT_TRUE(clipboard);
  ASSERT_TRUE(clipboard->set_text("dictated words", ClipboardHistory::kSkip).ok());
  // A clipboard manager copies every new text at once.
  EXPECT_EQ(on_sway("wl-paste -n"), "dictated words");
  clipboard->expect_paste(0);
  EXPECT_EQ(clipboard->text_readers(), TextReaders::kNobody);

  EXPECT_EQ(on_sway("wl-paste -n"), "dictated words");
  EXPECT_NE(clipboard->text_readers(), TextReaders::kNobody);
  EXPECT_TRUE(wait_until([&] { return clipboard->text_readers() == TextReaders::kTarget; }));
}

}  // namespace
}  // namespace murmelo::platform
