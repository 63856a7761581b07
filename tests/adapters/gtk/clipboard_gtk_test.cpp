#include "adapters/gtk/clipboard_gtk.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <future>
#include <string>
#include <thread>

#include "adapters/desktop_session.h"
#include "adapters/gtk/x11_clipboard_client.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::turn_main_loop_until;

using testing::X11ClipboardClient;

using Output = murmelo::testing::CommandOutput;

// Runs `work` on a thread of its own while the main loop turns, since our own clipboard is served
// by that loop.
template <typename Work>
auto beside_main_loop(Work work) {
  auto done = std::async(std::launch::async, std::move(work));
  EXPECT_TRUE(turn_main_loop_until(
      [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return done.get();
}

Output run_beside_main_loop(const std::string& command) {
  return beside_main_loop([command] { return murmelo::testing::run_command(command); });
}

class GtkClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DESKTOP(); }
};

TEST_F(GtkClipboardTest, OtherApplicationsReadTheTextAndSeeThePasswordHintWhenAsked) {
  GtkTextClipboard clipboard;
  ASSERT_TRUE(clipboard.set_text("Grüße, naïve café ✓", ClipboardHistory::kSkip).ok());
  // A paste into a window nobody knows: any reader counts.
  clipboard.expect_paste(0);
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);

  const Output targets = run_beside_main_loop("xclip -o -selection clipboard -t TARGETS");
  ASSERT_TRUE(targets.ok);
  EXPECT_NE(targets.text.find("x-kde-passwordManagerHint"), std::string::npos) << targets.text;
  EXPECT_NE(targets.text.find("UTF8_STRING"), std::string::npos) << targets.text;
  const Output hint =
      run_beside_main_loop("xclip -o -selection clipboard -t x-kde-passwordManagerHint");
  EXPECT_EQ(hint.text, "secret");
  // A clipboard manager that honours the hint asks for no more than that.
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);

  const Output text = run_beside_main_loop("xclip -o -selection clipboard");
  ASSERT_TRUE(text.ok);
  EXPECT_EQ(text.text, "Grüße, naïve café ✓");
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kTarget);

  // Text the user may want in the managers' history carries no hint.
  ASSERT_TRUE(clipboard.set_text("next", ClipboardHistory::kKeep).ok());
  clipboard.expect_paste(0);
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);
  const Output plain = run_beside_main_loop("xclip -o -selection clipboard -t TARGETS");
  ASSERT_TRUE(plain.ok);
  EXPECT_EQ(plain.text.find("x-kde-passwordManagerHint"), std::string::npos) << plain.text;
  EXPECT_EQ(clipboard.text(), "next");
}

TEST_F(GtkClipboardTest, ReadsAnotherOwnersTextAndNothingWhenThereIsNoText) {
  GtkTextClipboard clipboard;
  murmelo::testing::TempDir dir;
  murmelo::testing::write_file(dir / "picture.png", "\x89PNG\r\n\x1a\n");

  // xclip stays in the background as the owner until someone else takes the clipboard (its output
  // goes elsewhere, or our pipe would stay open as long).
  ASSERT_TRUE(run_beside_main_loop(
                  "printf 'from another program' | xclip -selection clipboard >/dev/null 2>&1")
                  .ok);
  // xclip takes the clipboard from its background process, a moment after the command returns.
  EXPECT_TRUE(turn_main_loop_until([&] { return clipboard.text() == "from another program"; }));

  ASSERT_TRUE(run_beside_main_loop("xclip -selection clipboard -t image/png -i " +
                                   (dir / "picture.png").string() + " >/dev/null 2>&1")
                  .ok);
  EXPECT_TRUE(turn_main_loop_until([&] { return !clipboard.text(); }));

  ASSERT_TRUE(clipboard.clear().ok());
  EXPECT_EQ(clipboard.text(), std::nullopt);
  EXPECT_FALSE(run_beside_main_loop("xclip -o -selection clipboard 2>/dev/null").ok);
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);
}

// A clipboard manager reads every new text the moment it appears, and may read it again later:
// neither is the paste. The target reads through a window of its own other than the focused one
// (GTK applications ask from a hidden window), and that read is.
TEST_F(GtkClipboardTest, OnlyTheTargetsReadAfterThePasteKeystrokeTakesTheText) {
  GtkTextClipboard clipboard;
  X11ClipboardClient manager;
  X11ClipboardClient target;
  ASSERT_TRUE(manager.connected() && target.connected());
  ASSERT_TRUE(clipboard.set_text("dictated", ClipboardHistory::kSkip).ok());
  EXPECT_EQ(beside_main_loop([&] { return manager.read_text(manager.window()); }), "dictated");

  clipboard.expect_paste(target.window());
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);
  EXPECT_EQ(beside_main_loop([&] { return manager.read_text(manager.window()); }), "dictated");
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kOthers);
  const Window hidden = target.new_window();
  EXPECT_EQ(beside_main_loop([&] { return target.read_text(hidden); }), "dictated");
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kTarget);
}

// The paste keystroke follows set_text at once, so set_text returns only once the X server itself
// names us the owner: another client asking right then, with our main loop never turned in
// between, already finds a new owner where another client's window was, and that owner serves
// the text.
TEST_F(GtkClipboardTest, TheClipboardIsOursOnceSetTextReturns) {
  GtkTextClipboard clipboard;
  X11ClipboardClient previous_owner;
  X11ClipboardClient observer;
  ASSERT_TRUE(previous_owner.connected() && observer.connected());
  for (const ClipboardHistory history : {ClipboardHistory::kSkip, ClipboardHistory::kKeep}) {
    previous_owner.take();
    ASSERT_EQ(observer.owner(), previous_owner.window());
    ASSERT_TRUE(clipboard.set_text("dictated", history).ok());
    const Window owner = observer.owner();
    EXPECT_NE(owner, 0u);
    EXPECT_NE(owner, previous_owner.window());
    EXPECT_EQ(beside_main_loop([&] { return observer.read_text(observer.window()); }), "dictated");
    EXPECT_EQ(observer.owner(), owner);
  }
}

// A password copied from a password manager carries the hint that keeps it out of clipboard
// managers' history; put back after a dictation, it carries it again.
TEST_F(GtkClipboardTest, ASnapshotKeepsTheOwnersPasswordHint) {
  GtkTextClipboard clipboard;
  X11ClipboardClient password_manager;
  ASSERT_TRUE(password_manager.connected());
  std::atomic<bool> stop = false;
  std::thread owner(
      [&] { password_manager.own_secret("correct horse", [&] { return stop.load(); }); });
  const bool owned = turn_main_loop_until([&] { return clipboard.text() == "correct horse"; });
  const std::optional<ClipboardSnapshot> snapshot = clipboard.snapshot();
  stop = true;
  owner.join();
  ASSERT_TRUE(owned);
  EXPECT_EQ(snapshot, (ClipboardSnapshot{"correct horse", true}));

  ASSERT_TRUE(snapshot && restore(clipboard, *snapshot).ok());
  const Output targets = run_beside_main_loop("xclip -o -selection clipboard -t TARGETS");
  EXPECT_NE(targets.text.find("x-kde-passwordManagerHint"), std::string::npos) << targets.text;
  EXPECT_EQ(run_beside_main_loop("xclip -o -selection clipboard -t x-kde-passwordManagerHint").text,
            "secret");
  EXPECT_EQ(run_beside_main_loop("xclip -o -selection clipboard").text, "correct horse");

  // Text from an application that gives no hint is no secret.
  ASSERT_TRUE(
      run_beside_main_loop("printf 'plain words' | xclip -selection clipboard >/dev/null 2>&1").ok);
  EXPECT_TRUE(turn_main_loop_until([&] { return clipboard.text() == "plain words"; }));
  EXPECT_EQ(clipboard.snapshot(), (ClipboardSnapshot{"plain words", false}));
}

// The delivery works on pool threads while the main loop serves the selection.
TEST_F(GtkClipboardTest, WorksFromAnotherThreadWhileTheMainLoopRuns) {
  GtkTextClipboard clipboard;
  std::optional<std::string> read_back;
  bool set = false;
  bool cleared = false;
  std::optional<std::string> after_clear = "unset";
  std::atomic<bool> finished = false;
  std::thread worker([&] {
    set = clipboard.set_text("from a worker", ClipboardHistory::kKeep).ok();
    read_back = clipboard.text();
    cleared = clipboard.clear().ok();
    after_clear = clipboard.text();
    finished = true;
  });
  const bool done = turn_main_loop_until([&] { return finished.load(); });
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_TRUE(set);
  EXPECT_EQ(read_back, "from a worker");
  EXPECT_TRUE(cleared);
  EXPECT_EQ(after_clear, std::nullopt);
}

}  // namespace
}  // namespace murmelo::platform
