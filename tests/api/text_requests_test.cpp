/*
 * Tests the text requests. One group checks how the dictionary, the cleanup and translation rules,
 * the style and the polish bodies are derived from settings and entries. Another runs polish,
 * transform and summarize against the local service, covering their bodies, time limits and error
 * messages. The fixture adds a SQLite history database in a temporary directory, prepared with the
 * schema, and a fake clock that stamps saved entries.
 */
#include "api/text_requests.h"

#include <gtest/gtest.h>

#include <chrono>

#include "service_fixture.h"
#include "store/history.h"
#include "store/history_schema.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::api {
namespace {

using local_service::Answer;
using testing::FakeClock;
using testing::ServiceFixture;

TEST(PolishDictionary, DropsLongStringsBeforeKeepingTheFirst300) {
  std::vector<store::Entry> entries;
  for (int i = 0; i < 350; ++i) {
    store::Entry e;
    e.phrase = "phrase" + std::to_string(i);
    if (i % 35 == 3) e.replacement = std::string(81, 'r');  // ten replacements over 80 bytes
    if (i == 7) e.replacement = std::string(80, 'k');       // exactly 80 bytes is kept
    if (i % 2 == 1 && e.replacement.empty()) e.replacement = "Repl" + std::to_string(i);
    entries.push_back(e);
  }
  // Each entry yields its replacement, or its phrase when the replacement is empty. Entries whose
  // replacement is over 80 bytes are dropped whole, which shifts positions: entry 7's 80-byte
  // replacement lands at index 6. Entries 0 to 308 include nine long ones (3, 38, …, 283), which
  // leaves exactly 300.
  const std::vector<std::string> words = dictionary_words(entries);
  ASSERT_EQ(words.size(), 300u);
  EXPECT_EQ(words[0], "phrase0");  // empty replacement: the phrase
  EXPECT_EQ(words[1], "Repl1");
  EXPECT_EQ(words[3], "phrase4");  // entry 3's long replacement is gone, not its phrase
  EXPECT_EQ(words[6], std::string(80, 'k'));
  for (const std::string& w : words) EXPECT_LE(w.size(), 80u);
  // 300 kept out of the 340 short ones, in order: the last kept is entry 308.
  EXPECT_EQ(words.back(), "phrase308");
  // No entries give no words.
  EXPECT_TRUE(dictionary_words({}).empty());
}

// Cleanup needs polish on, a level other than "none" and at least four words. Words are separated
// by ASCII and Unicode white space, including the no-break, em and ideographic spaces, but not by
// hyphens.
TEST(PolishRules, CleanupNeedsPolishALevelAndFourWords) {
  store::Settings settings;
  settings.cleanup = "high";
  struct Case {
    bool polish;
    const char* cleanup;
    const char* transcript;
    bool applies;
  };
  const Case cases[] = {
      {true, "high", "one two three", false},
      {true, "high", "one two three four", true},
      {true, "light", "  one\ttwo\nthree  four ", true},
      {true, "medium", "one\u00a0two\u2003three\u3000four", true},  // Unicode spaces separate
      {true, "medium", "one-two three four", false},
      {true, "none", "one two three four five", false},
      {false, "high", "one two three four five", false},
      {true, "medium", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transcript);
    settings.polish = c.polish;
    settings.cleanup = c.cleanup;
    EXPECT_EQ(cleanup_applies(settings, c.transcript), c.applies);
  }
  // Translation needs a target that is not blank once trimmed, and some text.
  EXPECT_TRUE(translate_applies(" de ", "hallo"));
  EXPECT_FALSE(translate_applies("  ", "hallo"));
  EXPECT_FALSE(translate_applies("de", ""));

  // The style follows the app category: "email" reads as formal, "games" as casual.
  EXPECT_EQ(style_for(settings, "email"), "formal");
  EXPECT_EQ(style_for(settings, "games"), "casual");
}

TEST(PolishRules, BodiesOfTheTwoModes) {
  PolishInput input{"hello there", "formal", "Mail", {"Quorvane"}, "none", " de "};
  // In translate mode a cleanup of "none" is sent as level "light", and the target goes out
  // trimmed.
  EXPECT_EQ(polish_body(input, PolishMode::kTranslate), (json{{"text", "hello there"},
                                                              {"style", "formal"},
                                                              {"app", "Mail"},
                                                              {"dictionary", {"Quorvane"}},
                                                              {"level", "light"},
                                                              {"translate", "de"}}));
  input.cleanup = "high";
  EXPECT_EQ(polish_body(input, PolishMode::kTranslate)["level"], "high");
  // Cleanup mode always sends an empty translate, whatever target the input holds.
  const json cleanup = polish_body(input, PolishMode::kCleanup);
  EXPECT_EQ(cleanup["level"], "high");
  EXPECT_EQ(cleanup["translate"], "");
}

class TextRequests : public ServiceFixture {
 protected:
  void SetUp() override {
    // Runs first, so the service and client exist before the database is added.
    ServiceFixture::SetUp();
    auto opened = store::Database::open(dir / "history.sqlite");
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(store::prepare_schema(opened.value()).ok());
    // Hundreds of single-row writes: no need to wait for the disk in a test.
    ASSERT_TRUE(opened.value().exec("PRAGMA synchronous=OFF").ok());
    db.set(std::move(opened).value());
  }

  testing::TempDir dir;
  Guarded<store::Database> db;
  FakeClock clock;
};

TEST_F(TextRequests, PolishSendsTheDictionaryFromTheDatabase) {
  const std::string token = sign_in();
  for (int i = 0; i < 350; ++i) {
    // Every 35th word (0, 35, …, 315) gets a replacement over 100 bytes. Moving the clock one
    // second after each save gives every entry a later time than the one before.
    const std::string replacement = i % 35 == 0 ? std::string(100, 'x') + std::to_string(i) : "";
    ASSERT_TRUE(
        store::save_entry(db, "dictionary", {0, "word" + std::to_string(i), replacement}, clock)
            .ok());
    clock.advance(Millis(1000));
  }
  PolishInput input{"um so this is a test", "casual", "", dictionary_words(db), "medium", ""};
  ApiResult<std::string> polished = polish(*client, input, PolishMode::kCleanup, token);
  ASSERT_TRUE(polished.ok()) << polished.error().message;
  EXPECT_FALSE(polished.value().empty());

  // The dictionary is read from the database newest first, so word349 leads, and it is capped at
  // 300 words with the long replacements left out.
  auto seen = service->wait_for_request("app/polish", Millis(2000));
  ASSERT_TRUE(seen);
  const json body = seen->json_body();
  ASSERT_EQ(body["dictionary"].size(), 300u);
  EXPECT_EQ(body["dictionary"][0], "word349");  // newest first
  for (const json& word : body["dictionary"]) EXPECT_LE(word.get<std::string>().size(), 80u);
  EXPECT_EQ(body["level"], "medium");
  EXPECT_EQ(body["translate"], "");
}

TEST_F(TextRequests, AnswersWithoutTextReadAsEmpty) {
  const std::string token = sign_in();
  const PolishInput input{"one two three four", "casual", "", {}, "high", ""};
  // A body whose text is missing or not a string, an empty body and an array all succeed with
  // empty text.
  for (const char* body : {R"({"note":"x"})", R"({"text":42})", "", "[1]"}) {
    Answer answer;
    answer.status = 200;
    answer.body = body;
    service->queue_answer("app/polish", answer);
    ApiResult<std::string> result = polish(*client, input, PolishMode::kCleanup, token);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), "");
  }
  ApiResult<std::string> rewritten = transform(*client, "hello world", "make it loud", token);
  ASSERT_TRUE(rewritten.ok());
  auto seen = service->wait_for_request("app/transform", Millis(2000));
  ASSERT_TRUE(seen);
  // transform sends the text and the command as JSON, with the token as the bearer.
  EXPECT_EQ(seen->json_body(), (json{{"text", "hello world"}, {"command", "make it loud"}}));
  EXPECT_EQ(seen->bearer_token(), token);
}

// The limits count from the start of the request: cleanup gives up after two seconds, translation
// waits longer.
TEST_F(TextRequests, CleanupGivesUpAfterTwoSecondsTranslationWaitsLonger) {
  const std::string token = sign_in();
  const PolishInput input{"one two three four", "casual", "", {}, "medium", "de"};
  Answer slow = Answer::json_answer(200, json{{"text", "late"}});
  // The 2,400 ms delay is longer than cleanup's limit. The 1,900 to 2,400 ms bounds show that
  // cleanup gave up near two seconds rather than waiting for the answer.
  slow.delay = Millis(2400);

  service->queue_answer("app/polish", slow);
  const auto start = std::chrono::steady_clock::now();
  ApiResult<std::string> cleanup = polish(*client, input, PolishMode::kCleanup, token);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(cleanup.ok());
  EXPECT_TRUE(cleanup.error().unreachable());
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::milliseconds(2400));

  service->queue_answer("app/polish", slow);
  // Translation waits through the same delay and gets the text.
  ApiResult<std::string> translated = polish(*client, input, PolishMode::kTranslate, token);
  ASSERT_TRUE(translated.ok()) << translated.error().message;
  EXPECT_EQ(translated.value(), "late");
}

TEST_F(TextRequests, SummarizeCommandMessagesAndStorage) {
  store::Settings settings;
  auto added = store::add_history_entry(
      db, clock, store::HistoryKeeping::kOn,
      {to_string(RecordingKind::kMeeting), "We agreed to ship on Friday.", "", "", "", 90});
  ASSERT_TRUE(added.ok());
  const std::int64_t id = added.value();

  // Signed out: nothing is looked up or sent.
  JsonResult signed_out = summarize_command(*client, db, settings, id);
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error(), "Not signed in.");

  sign_in();
  // An unknown id fails as "Not found." before any request is sent.
  JsonResult missing = summarize_command(*client, db, settings, id + 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Not found.");
  EXPECT_TRUE(service->requests("app/summarize").empty());

  service->queue_answer("app/summarize",
                        Answer::json_answer(429, json{{"error", "Too many summaries today."}}));
  JsonResult refused = summarize_command(*client, db, settings, id);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Too many summaries today.");
  // A refused request leaves the entry's stored summary empty.
  EXPECT_EQ(store::history_entry(db, id).value()->summary, "");

  struct Case {
    const char* ui_language;
    const char* sent;
  };
  // "auto" and an empty UI language both send an empty language, while "bg" is passed on as is.
  // Each successful summary is saved onto the entry.
  for (const Case& c : {Case{"auto", ""}, Case{"", ""}, Case{"bg", "bg"}}) {
    settings.ui_language = c.ui_language;
    JsonResult summary = summarize_command(*client, db, settings, id);
    ASSERT_TRUE(summary.ok()) << summary.error();
    ASSERT_TRUE(summary.value().is_string());
    EXPECT_EQ(store::history_entry(db, id).value()->summary, summary.value().get<std::string>());
    const auto requests = service->requests("app/summarize");
    EXPECT_EQ(requests.back().json_body(),
              (json{{"transcript", "We agreed to ship on Friday."}, {"language", c.sent}}));
  }
}

}  // namespace
}  // namespace murmelo::api
