#include "dictation/delivery.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "dictation/processing_fixture.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_foreground_window.h"
#include "fakes/fake_keyboard.h"
#include "store/history.h"
#include "store/history_schema.h"
#include "support/event_recorder.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::testing {
namespace {

TEST(Categorize, FirstCategoryInTableOrderWins) {
  struct Case {
    const char* name;
    const char* title;
    const char* category;
  };
  const Case cases[] = {
      {"OUTLOOK", "Inbox", "email"},
      {"Firefox", "ChatGPT - New chat", "ai"},
      {"KeePass", "Enter Password", "documents"},  // "word" inside "password"
      {"Microsoft Teams", "Mail from Ann", "email"},
      {"Slack", "general", "work"},
      {"Signal", "Ann", "personal"},
      {"", "", "other"},
      {"ÉDITEUR", "WORD", "documents"},  // full Unicode lower-casing of the whole string
      {"Terminal", "vim", "other"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dictation::categorize(c.name, c.title), c.category) << c.name << " / " << c.title;
  }
}

TEST(CaptureApplication, NamesTheProgramOrFallsBack) {
  FakeForegroundWindow window;
  EXPECT_EQ(dictation::capture_application(window), (dictation::AppContext{"", "other"}));
  window.set(platform::WindowInfo{"Re: budget - Thunderbird", "thunderbird"});
  EXPECT_EQ(dictation::capture_application(window),
            (dictation::AppContext{"thunderbird", "email"}));
}

class Delivery : public ::testing::Test {
 protected:
  void TearDown() override {
    runtime.shutdown();
    queue_runtime.shutdown();
  }

  FakeClipboard clipboard;
  FakeKeyboard keyboard;
  FakeForegroundWindow foreground;
  SkipClock clock;
  Runtime runtime{clock, 2};
  // A runtime of its own: the queue's thread runs until shutdown, which would keep `runtime` from
  // ever being idle.
  Runtime queue_runtime{clock, 1};
  SerialQueue pastes{queue_runtime};
  EventRecorder events;
  dictation::DeliveryContext context{clipboard, keyboard, foreground, runtime,
                                     pastes,    events,   clock,      4711};
};

// The dictation is marked for clipboard managers to skip, terminals get Ctrl+Shift+V, and the
// user's text comes back only after the target took the dictation: it waits longer while nobody
// asked yet, a read by other applications only counts once the longest wait is over, and a paste
// nobody takes leaves the dictation on the clipboard. The keystroke follows the clipboard's
// confirmed write at once; reads count from just before it, and it names the window it goes to.
TEST_F(Delivery, RestoresOnlyOnceTheTargetTookTheText) {
  enum class Taker { kAtOnce, kAfterOneSecond, kOthersOnly, kNobody };
  struct Case {
    const char* name;
    bool terminal;
    Taker taker;
    const char* key;
    std::vector<std::string> writes;
    const char* status;
    std::int64_t least_ms, most_ms;  // from the start to the end
  };
  const std::vector<Case> cases = {
      {"an ordinary window",
       false,
       Taker::kAtOnce,
       "click V",
       {"secret Dictated.", "previous"},
       "done/",
       400,
       425},
      {"a terminal",
       true,
       Taker::kAtOnce,
       "click Shift+V",
       {"secret Dictated.", "previous"},
       "done/",
       400,
       425},
      {"a late reader",
       false,
       Taker::kAfterOneSecond,
       "click V",
       {"secret Dictated.", "previous"},
       "done/",
       1025,
       1050},
      {"only others read",
       false,
       Taker::kOthersOnly,
       "click V",
       {"secret Dictated.", "previous"},
       "done/",
       2000,
       2025},
      {"nobody reads",
       false,
       Taker::kNobody,
       "click V",
       {"secret Dictated.", "Dictated."},
       "done/clipboard",
       2000,
       2025},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClipboard board;
    FakeKeyboard keys;
    EventRecorder seen;
    dictation::DeliveryContext ctx{board, keys, foreground, runtime, pastes, seen, clock, 4711};
    foreground.set(
        platform::WindowInfo{"shell", c.terminal ? "XTerm" : "Editor", c.terminal, 0x2a00007});
    board.hold_text("previous");
    std::vector<std::string> clipboard_at_keystroke;
    std::int64_t keystroke_at = -1;
    const std::int64_t start = clock.monotonic_ms();
    keys.on_call([&](const std::string& call) {
      if (call != "press Control") return;
      clipboard_at_keystroke = board.calls();
      keystroke_at = clock.monotonic_ms() - start;
    });
    switch (c.taker) {
      case Taker::kAtOnce:
        break;
      case Taker::kAfterOneSecond:
        board.take_late([this, start] { return clock.monotonic_ms() - start >= 1025; });
        break;
      case Taker::kOthersOnly:
        board.read_by_others(true);
        break;
      case Taker::kNobody:
        board.leave_untaken(true);
        break;
    }
    dictation::deliver(ctx, "Dictated.");
    const std::int64_t took = clock.monotonic_ms() - start;
    EXPECT_GE(took, c.least_ms);
    EXPECT_LE(took, c.most_ms);
    EXPECT_EQ(keys.calls(), (std::vector<std::string>{"press Control", c.key, "release Control"}));
    ASSERT_GE(clipboard_at_keystroke.size(), 2u);
    EXPECT_EQ(clipboard_at_keystroke.back(), "expect paste " + std::to_string(0x2a00007));
    EXPECT_EQ(clipboard_at_keystroke.end()[-2], "write secret Dictated.");
    EXPECT_EQ(keystroke_at, 0);
    std::vector<std::string> writes;
    for (const std::string& call : board.calls()) {
      if (call.rfind("write ", 0) == 0) writes.push_back(call.substr(6));
    }
    EXPECT_EQ(writes, c.writes);
    EXPECT_EQ(seen.statuses(), (std::vector<std::string>{c.status}));
  }
}

TEST_F(Delivery, PastesAndPutsThePreviousTextBack) {
  clipboard.hold_text("previous");
  const std::int64_t before = clock.monotonic_ms();
  dictation::deliver(context, "Hello there.");
  EXPECT_GE(clock.monotonic_ms() - before, 400);
  EXPECT_EQ(clipboard.writes(), (std::vector<std::string>{"Hello there.", "previous"}));
  EXPECT_EQ(keyboard.calls(),
            (std::vector<std::string>{"press Control", "click V", "release Control"}));
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"done/"}));
}

TEST_F(Delivery, WithoutTextBeforeTheDeliveredTextStays) {
  for (bool image : {true, false}) {
    SCOPED_TRACE(image ? "image" : "nothing");
    image ? clipboard.hold_image() : clipboard.hold_nothing();
    dictation::deliver(context, "Dictated.");
    EXPECT_EQ(clipboard.peek(), "Dictated.");
  }
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"done/", "done/"}));
}

TEST_F(Delivery, AFailedKeystrokeLeavesTheTextOnTheClipboard) {
  clipboard.hold_text("previous");
  keyboard.fail_key("V");
  dictation::deliver(context, "Dictated.");
  // Control is let go even though the V failed, and the previous text is not restored.
  EXPECT_EQ(keyboard.calls(),
            (std::vector<std::string>{"press Control", "click V failed", "release Control"}));
  EXPECT_EQ(clipboard.peek(), "Dictated.");
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"done/clipboard"}));
}

TEST_F(Delivery, AClipboardThatCannotBeWrittenReportsClipboard) {
  clipboard.fail_writes(true);
  dictation::deliver(context, "Dictated.");
  EXPECT_TRUE(keyboard.calls().empty());
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"done/clipboard"}));
  auto copied = dictation::copy_text(clipboard, "x");
  ASSERT_FALSE(copied.ok());
  EXPECT_EQ(copied.error(), "The clipboard is in use by another program.");
}

// Offered but never confirmed ours: no keystroke could paste it, so none is sent, the user's text
// is not put back over it, and the dictation is left there for a paste by hand.
TEST_F(Delivery, NoKeystrokeWhileTheClipboardIsNotConfirmedOurs) {
  clipboard.hold_text("previous");
  clipboard.leave_unconfirmed(true);
  dictation::deliver(context, "Dictated.");
  EXPECT_TRUE(keyboard.calls().empty());
  EXPECT_EQ(clipboard.peek(), "Dictated.");
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"done/clipboard"}));
}

// In a terminal Ctrl+C would interrupt the running job: there the copy is Ctrl+Shift+C.
TEST_F(Delivery, ReadsTheSelectionAndRestoresTheClipboard) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "a terminal" : "an ordinary window");
    FakeClipboard board;
    FakeKeyboard keys;
    dictation::DeliveryContext ctx{board, keys, foreground, runtime, pastes, events, clock, 4711};
    foreground.set(platform::WindowInfo{"shell", terminal ? "XTerm" : "Editor", terminal});
    board.hold_text("previous");
    // The focused application copies its selection when it sees the C.
    keys.on_call([&board](const std::string& call) {
      if (call == "click C" || call == "click Shift+C") board.hold_text("selected words");
    });
    EXPECT_EQ(dictation::read_selection(ctx), "selected words");
    EXPECT_EQ(board.peek(), "previous");
    EXPECT_EQ(keys.calls(),
              (std::vector<std::string>{
                  "release Shift", "release Alt", "release Control", "release Super",
                  "press Control", terminal ? "click Shift+C" : "click C", "release Control"}));
  }
}

// A password copied from a password manager goes back with the hint that keeps it out of the
// clipboard managers' history, after a paste and after a selection was read alike.
TEST_F(Delivery, PutsASensitiveTextBackAsSensitive) {
  clipboard.hold_secret("correct horse");
  dictation::deliver(context, "Dictated.");
  EXPECT_EQ(clipboard.snapshot(), (platform::ClipboardSnapshot{"correct horse", true}));
  EXPECT_EQ(dictation::read_selection(context), "");
  EXPECT_EQ(clipboard.snapshot(), (platform::ClipboardSnapshot{"correct horse", true}));
  std::vector<std::string> writes;
  for (const std::string& call : clipboard.calls()) {
    if (call.rfind("write ", 0) == 0) writes.push_back(call);
  }
  EXPECT_EQ(writes, (std::vector<std::string>{
                        "write secret Dictated.", "write secret correct horse",
                        "write secret \u2063murm4711", "write secret correct horse"}));
}

// Whatever the recognizer, the rewrite or the history gives reaches the clipboard without the
// control characters a terminal would act on, on every road out.
TEST_F(Delivery, EveryDeliveryLeavesControlCharactersOut) {
  const std::string dirty = "ls\x1b[2J\r\nrm\x03\x7f -rf\u009b";
  const std::string clean = "ls[2J\nrm -rf";
  TempDir dir;
  auto opened = store::Database::open(dir / "history.sqlite");
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(store::prepare_schema(opened.value()).ok());
  Guarded<store::Database> db(std::move(opened).value());
  ASSERT_TRUE(store::add_history_entry(db, clock, store::HistoryKeeping::kOn,
                                       {.kind = "dictation", .text = dirty})
                  .ok());

  struct Case {
    const char* name;
    std::function<void(dictation::DeliveryContext&, FakeClipboard&, FakeKeyboard&)> deliver;
  };
  const std::vector<Case> cases = {
      {"a paste", [&](auto& ctx, auto&, auto&) { dictation::deliver(ctx, dirty); }},
      {"a paste nobody takes",
       [&](auto& ctx, auto& board, auto&) {
         board.leave_untaken(true);
         dictation::deliver(ctx, dirty);
       }},
      {"a keystroke that fails",
       [&](auto& ctx, auto&, auto& keys) {
         keys.fail_key("V");
         dictation::deliver(ctx, dirty);
       }},
      {"copy_text", [&](auto&, auto& board, auto&) { (void)dictation::copy_text(board, dirty); }},
      {"paste-last",
       [&](auto& ctx, auto&, auto&) {
         dictation::paste_last(ctx, db);
         runtime.wait_idle();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClipboard board;
    FakeKeyboard keys;
    EventRecorder seen;
    dictation::DeliveryContext ctx{board, keys, foreground, runtime, pastes, seen, clock, 4711};
    board.hold_text("previous");
    c.deliver(ctx, board, keys);
    std::vector<std::string> delivered;
    for (const std::string& written : board.writes()) {
      if (written != "previous") delivered.push_back(written);
    }
    ASSERT_FALSE(delivered.empty());
    for (const std::string& written : delivered) EXPECT_EQ(written, clean);
  }
}

TEST_F(Delivery, NoSelectionGivesAnEmptyText) {
  const std::string sentinel = dictation::selection_sentinel(4711);
  EXPECT_EQ(sentinel, "\u2063murm4711");
  clipboard.hold_text("previous");
  EXPECT_EQ(dictation::read_selection(context), "");
  EXPECT_EQ(clipboard.writes(), (std::vector<std::string>{sentinel, "previous"}));
  // With no text before, the sentinel is what stays.
  clipboard.hold_image();
  EXPECT_EQ(dictation::read_selection(context), "");
  EXPECT_EQ(clipboard.peek(), sentinel);
}

TEST_F(Delivery, PasteLastDeliversTheNewestDictationOnly) {
  TempDir dir;
  auto opened = store::Database::open(dir / "history.sqlite");
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_TRUE(store::prepare_schema(opened.value()).ok());
  Guarded<store::Database> db(std::move(opened).value());

  // Nothing of kind "dictation" yet: nothing happens.
  dictation::paste_last(context, db);
  runtime.wait_idle();
  EXPECT_TRUE(clipboard.calls().empty());

  FakeClock created;
  const std::pair<const char*, const char*> rows[] = {
      {"dictation", "older words"},
      {"dictation", "newest words"},  // translated dictations are of this kind too
      {"transform", "a rewrite"},
      {"meeting", "a meeting"},
  };
  for (const auto& [kind, text] : rows) {
    created.advance(Millis(1000));
    ASSERT_TRUE(store::add_history_entry(db, created, store::HistoryKeeping::kOn,
                                         {.kind = kind, .text = text})
                    .ok());
  }
  clipboard.hold_text("previous");
  dictation::paste_last(context, db);
  runtime.wait_idle();
  EXPECT_EQ(clipboard.writes(), (std::vector<std::string>{"newest words", "previous"}));
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"done/"}));
}

}  // namespace
}  // namespace murmelo::testing
