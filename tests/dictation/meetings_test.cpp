// Saving meetings against the local service: the entry as said, the events, and which meetings
// are summarized automatically in which language.

#include "dictation/meetings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/text_requests.h"
#include "processing_fixture.h"

namespace murmelo::testing {
namespace {

using local_service::Answer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// The transcript holds a snippet phrase ("My address") and a dictionary phrase ("sequel"), so the
// tests can show that neither is applied to a meeting: text and raw both stay exactly this string.
constexpr const char* kTranscript =
    "Speaker 1: We ship the release on Friday.\n\nSpeaker 2: The sequel server needs an update "
    "first. My address is on the list.";

class Meetings : public ProcessingFixture {
 protected:
  // Saves through dictation::save_meeting with the fixture's services, whose events go through the
  // hooked sink; returns the new history id, or 0 when nothing was stored.
  std::int64_t save(double seconds, const store::Settings& options,
                    const std::string& transcript = kTranscript) {
    auto text_services = services();
    return dictation::save_meeting(text_services, transcript, seconds, options);
  }
};

TEST_F(Meetings, AMeetingIsStoredAsSaidAndSummarizedWhenLongerThanAMinute) {
  // Snippets and the dictionary are for dictations only.
  add_entry(store::EntryTable::kSnippets, "My address", "Example Street 5");
  // Both entries exist before every case, yet each case expects text and raw unchanged.
  add_entry(store::EntryTable::kDictionary, "sequel", "SQL");
  struct Case {
    const char* name;
    double seconds;
    bool polish;
    const char* cleanup;
    bool summarized;
  };
  // Only the case over 60 seconds with polish on and cleanup other than "none" expects a summary:
  // exactly 60 s gets none, so the limit is strictly more than a minute, and either switch turned
  // off suppresses it.
  const Case cases[] = {
      {"45 seconds", 45, true, "medium", false},
      {"exactly a minute", 60, true, "medium", false},
      {"61 seconds", 61, true, "medium", true},
      {"61 seconds, cleanup none", 61, true, "none", false},
      {"61 seconds, polish off", 61, false, "high", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Events and recorded requests are cleared per case so the expectations see only this save.
    events.clear();
    service->clear_requests();
    store::Settings options;
    options.polish = c.polish;
    options.cleanup = c.cleanup;
    const std::int64_t id = save(c.seconds, options);
    ASSERT_GT(id, 0);

    auto row = store::history_entry(db, id);
    ASSERT_TRUE(row.ok() && row.value());
    const store::HistoryItem& item = *row.value();
    EXPECT_EQ(item.kind, "meeting");
    EXPECT_EQ(item.text, kTranscript);
    EXPECT_EQ(item.raw, kTranscript);
    EXPECT_EQ(item.app, "");
    EXPECT_DOUBLE_EQ(item.seconds, c.seconds);
    // No case, summarized or not, sends the transcript to polish.
    EXPECT_THAT(service->requests("app/polish"), IsEmpty());
    if (c.summarized) {
      EXPECT_THAT(item.summary, StartsWith("## Summary"));
      // The second history-changed follows the status event: the entry is announced as done before
      // its summary is written into it.
      EXPECT_THAT(event_names(),
                  ElementsAre("history-changed", "status done/meeting", "history-changed"));
      const auto requests = service->requests("app/summarize");
      ASSERT_EQ(requests.size(), 1u);
      EXPECT_EQ(requests[0].json_body()["transcript"], kTranscript);
    } else {
      EXPECT_EQ(item.summary, "");
      EXPECT_THAT(event_names(), ElementsAre("history-changed", "status done/meeting"));
      EXPECT_THAT(service->requests("app/summarize"), IsEmpty());
    }
  }
}

TEST_F(Meetings, TheSummaryIsAskedForInTheInterfaceLanguageOnlyWhenItIsATwoLetterCode) {
  // Only the plain two-letter code "de" is passed on; "auto", the empty string, a region code such
  // as "pt-BR" and "é", one letter that takes two bytes in UTF-8, all send an empty language.
  for (const auto& [ui_language, sent] : std::vector<std::pair<std::string, std::string>>{
           {"de", "de"}, {"auto", ""}, {"", ""}, {"pt-BR", ""}, {"é", ""}}) {
    SCOPED_TRACE(ui_language);
    service->clear_requests();
    store::Settings options;
    options.ui_language = ui_language;
    // 90 seconds is over the one-minute limit, so each case makes exactly one summarize request.
    ASSERT_GT(save(90, options), 0);
    const auto requests = service->requests("app/summarize");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].json_body()["language"], sent);
  }
}

TEST_F(Meetings, AFailedSummaryLeavesTheEntryWithoutOneAndSaysNothing) {
  // The queued 503 answers only the next summarize request; the entry is still saved, and the
  // failure adds neither a summary nor a second history-changed event.
  service->queue_answer("app/summarize", Answer::json_answer(503, {{"error", "Busy."}}));
  const std::int64_t id = save(600, store::Settings{});
  ASSERT_GT(id, 0);
  EXPECT_EQ((*store::history_entry(db, id).value()).summary, "");
  EXPECT_THAT(event_names(), ElementsAre("history-changed", "status done/meeting"));
}

TEST_F(Meetings, WithoutHistoryOrTranscriptNothingIsStoredButTheMeetingStillEnds) {
  store::Settings no_history;
  no_history.save_history = false;
  // 600 s would be summarized if stored; with history off save returns 0 and no summary is asked
  // for.
  EXPECT_EQ(save(600, no_history), 0);
  // A transcript of only whitespace is not stored either, yet both calls emit the same two events,
  // so the meeting is announced as done either way.
  EXPECT_EQ(save(600, store::Settings{}, " \n\n "), 0);
  EXPECT_THAT(history_oldest_first(), IsEmpty());
  EXPECT_THAT(service->requests("app/summarize"), IsEmpty());
  EXPECT_THAT(event_names(), ElementsAre("history-changed", "status done/meeting",
                                         "history-changed", "status done/meeting"));
}

// The summary arrives after the entry exists, and `summarize` on demand overwrites it.
TEST_F(Meetings, ASummaryOnDemandReplacesTheAutomaticOne) {
  const std::int64_t id = save(120, store::Settings{});
  // Queued after save has already fetched the automatic summary, so this answer goes only to the
  // on-demand request.
  service->queue_answer("app/summarize", Answer::json_answer(200, {{"text", "Shorter."}}));
  auto answer = api::summarize_command(*client, db, store::Settings{}, id);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), "Shorter.");
  EXPECT_EQ((*store::history_entry(db, id).value()).summary, "Shorter.");
  // The on-demand request carries the stored transcript, checked by a word from it.
  EXPECT_THAT(
      service->requests("app/summarize").back().json_body()["transcript"].get<std::string>(),
      HasSubstr("Friday"));
}

}  // namespace
}  // namespace murmelo::testing
