#include "dictation/delivery.h"

#include <gtest/gtest.h>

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
// asked yet, and a paste nobody takes leaves the dictation on the clipboard.
TEST_F(Delivery, RestoresOnlyOnceTheTargetTookTheText) {
  enum class Taker { kAtOnce, kAfterOneSecond, kNobody };
  struct Case {
    const char* name;
    bool terminal;
    Taker taker;
    const char* key;
    std::vector<std::string> writes;
    const char* status;
    std::int64_t least_ms, most_ms;  // from the clipboard write to the end
  };
  const std::vector<Case> cases = {
      {"an ordinary window",
       false,
       Taker::kAtOnce,
       "click V",
       {"secret Dictated.", "previous"},
       "done/",
       425,
       450},
      {"a terminal",
       true,
       Taker::kAtOnce,
       "click Shift+V",
       {"secret Dictated.", "previous"},
       "done/",
       425,
       450},
      {"a late reader",
       false,
       Taker::kAfterOneSecond,
       "click V",
       {"secret Dictated.", "previous"},
       "done/",
       1025,
       1050},
      {"nobody reads",
       false,
       Taker::kNobody,
       "click V",
       {"secret Dictated.", "Dictated."},
       "done/clipboard",
       2025,
       2050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClipboard board;
    FakeKeyboard keys;
    EventRecorder seen;
    dictation::DeliveryContext ctx{board, keys, foreground, runtime, pastes, seen, clock, 4711};
    foreground.set(platform::WindowInfo{"shell", c.terminal ? "XTerm" : "Editor", c.terminal});
    board.hold_text("previous");
    const std::int64_t start = clock.monotonic_ms();
    switch (c.taker) {
      case Taker::kAtOnce:
        break;
      case Taker::kAfterOneSecond:
        board.take_late([this, start] { return clock.monotonic_ms() - start >= 1025; });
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
  EXPECT_GE(clock.monotonic_ms() - before, 425);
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

TEST_F(Delivery, ReadsTheSelectionAndRestoresTheClipboard) {
  clipboard.hold_text("previous");
  // The focused application copies its selection when it sees the C.
  keyboard.on_call([this](const std::string& call) {
    if (call == "click C") clipboard.hold_text("selected words");
  });
  EXPECT_EQ(dictation::read_selection(context), "selected words");
  EXPECT_EQ(clipboard.peek(), "previous");
  EXPECT_EQ(keyboard.calls(), (std::vector<std::string>{
                                  "release Shift", "release Alt", "release Control",
                                  "release Super", "press Control", "click C", "release Control"}));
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
