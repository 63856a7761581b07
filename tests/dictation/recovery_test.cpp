// Offline recovery and retry against the local service: pending items through the scripted
// recognizer into the history, the events after each, the ways a pass stops, the account loop that
// starts it, and every answer of a retry.

#include "dictation/recovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "processing_fixture.h"

namespace murmelo::testing {
namespace {

using dictation::PassEnd;
using dictation::RecoveryPass;
using local_service::Answer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Upper bound for each wait on background work; tests poll with eventually or wait for ended
// streams rather than sleep.
constexpr auto kLimit = std::chrono::seconds(60);

class Recovery : public ProcessingFixture {
 protected:
  // Runs one recovery pass synchronously with the fixture's context (services, settings, data
  // folder, recording slot, recovering flag and runtime) and returns what it did.
  RecoveryPass pass() {
    auto context = recovery();
    return dictation::recover_pending(context);
  }

  // Ids of the items still in the pending folder, in the order list_pending gives them.
  std::vector<std::string> pending_ids() const {
    std::vector<std::string> ids;
    for (const store::Meta& meta : store::list_pending(dir.path())) ids.push_back(meta.id);
    return ids;
  }

  // Ids of the items a pass reports as recovered, in the order it handled them.
  static std::vector<std::string> recovered_ids(const RecoveryPass& pass) {
    std::vector<std::string> ids;
    for (const auto& item : pass.recovered) ids.push_back(item.item.id);
    return ids;
  }

  // Length each service session reported when its audio ended, or -1 for a session that never
  // reported an end, so segment splits compare as one list.
  std::vector<double> ended_seconds() const {
    std::vector<double> out;
    for (const auto& session : service->sessions())
      out.push_back(session.ended_seconds.value_or(-1));
    return out;
  }

  // The three events that follow each recovered item.
  static std::vector<std::string> recovered_events(std::size_t items) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < items; ++i) {
      // The order per item is fixed: the history row first, then the queue change, then the
      // status.
      out.insert(out.end(), {"history-changed", "pending-changed", "status done/recovered"});
    }
    return out;
  }
};

TEST_F(Recovery, PendingItemsAreRecoveredOldestFirstEachFollowedByItsEvents) {
  // Queued in another order than they were made: `created` decides.
  const store::Meta newest = add_pending("dictation", 1.0, 3000, "Editor", "documents");
  // Created times 3000, 1000 and 2000 run against the order of adding, so the pass must order by
  // created, not by id.
  const store::Meta oldest = add_pending("dictation", 0.5, 1000, "Mail", "email");
  const store::Meta middle = add_pending("meeting", 2.0, 2000, "", "other");
  // Scripts answer connections in order: the first goes to the oldest item (Mail), the second to
  // the meeting, the third to the newest (Editor).
  say("first words");
  say("Speaker 1: the meeting");
  say("um open the door");

  const RecoveryPass result = pass();
  EXPECT_EQ(result.end, PassEnd::kQueueEmpty);
  EXPECT_EQ(result.left, 0u);
  EXPECT_THAT(recovered_ids(result), ElementsAre(oldest.id, middle.id, newest.id));
  EXPECT_THAT(pending_ids(), IsEmpty());
  // The recovered item's raw file is gone from the pending folder, not only its listing.
  EXPECT_FALSE(std::filesystem::exists(store::pending_folder(dir.path()) / (oldest.id + ".pcm")));
  // The recovering flag is cleared again once the pass ends.
  EXPECT_FALSE(recovering.load());

  const auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].text, "first words");
  EXPECT_EQ(rows[0].app, "Mail");
  EXPECT_DOUBLE_EQ(rows[0].seconds, 0.5);
  EXPECT_EQ(rows[1].kind, "meeting");
  EXPECT_EQ(rows[1].text, "Speaker 1: the meeting");
  EXPECT_DOUBLE_EQ(rows[1].seconds, 2.0);
  EXPECT_EQ(rows[1].summary, "");  // two seconds are too short for one
  // A dictation is processed (here polished in the documents style), never translated.
  EXPECT_EQ(rows[2].text, "Open the door.");
  EXPECT_EQ(rows[2].raw, "um open the door");
  EXPECT_EQ(rows[2].app, "Editor");
  const auto bodies = polish_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  // Editor in the documents category is polished as formal, and nothing is translated.
  EXPECT_EQ(bodies[0]["style"], "formal");
  EXPECT_EQ(bodies[0]["translate"], "");

  std::vector<std::string> expected = recovered_events(1);
  // The meeting item first emits the two events of saving a meeting, with no summary event at 2 s,
  // and then the usual three.
  expected.insert(expected.end(), {"history-changed", "status done/meeting"});
  for (const auto& name : recovered_events(2)) expected.push_back(name);
  EXPECT_THAT(event_names(), ElementsAreArray(expected));

  // Each item's audio went to its own session, whole; the session kinds follow the items' kinds.
  const auto sessions = service->sessions();
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0].kind, "dictation");
  EXPECT_EQ(sessions[1].kind, "meeting");
  EXPECT_EQ(sessions[2].kind, "dictation");
  // Streams are read only after all three have ended, so none is still receiving audio.
  ASSERT_TRUE(endpoint->wait_for_ended(3, kLimit));
  const auto streams = endpoint->streams();
  EXPECT_EQ(streams[0].audio().size(), kSecond);  // half a second, two bytes a sample
  // 2.0 s is 32000 samples, 64000 bytes; 1.0 s is 32000 bytes.
  EXPECT_EQ(streams[1].audio().size(), 4 * kSecond);
  EXPECT_EQ(streams[2].audio().size(), 2 * kSecond);
}

TEST_F(Recovery, TheAccountLoopStartsAPassWhenTheServiceAnswersAgain) {
  // The loop gets its own FakeClock and a one-thread runtime, so the test decides when each check
  // comes; the fixture's SkipClock would end every wait at once.
  FakeClock loop_clock;
  Runtime loop_runtime(loop_clock, 1);
  // Only the first account check fails with 503, which counts as offline and emits online false.
  service->queue_answer("app/me", Answer::json_answer(503, {{"error", "Maintenance."}}));
  const std::vector<std::string> ids = {add_pending("dictation", 0.5, 1000).id,
                                        add_pending("dictation", 0.5, 2000).id,
                                        add_pending("dictation", 0.5, 3000).id};
  say("one");
  say("two");
  say("three");

  dictation::start_account_loop_with_recovery(loop_runtime, recovery());
  ASSERT_TRUE(eventually([&] { return !events.payloads("online").empty(); }, kLimit));
  // One waiter on the loop clock means the loop has finished its check and is sleeping until the
  // next.
  ASSERT_TRUE(eventually([&] { return loop_clock.waiters() == 1; }, kLimit));
  EXPECT_THAT(pending_ids(), ElementsAreArray(ids));  // nothing is tried while offline
  EXPECT_THAT(service->sessions(), IsEmpty());

  // The loop checks again 20 seconds later; the service answers, and the queue is recovered.
  loop_clock.advance(Millis(20'000));
  ASSERT_TRUE(
      eventually([&] { return history_oldest_first().size() == 3 && !recovering; }, kLimit));
  // Waiting for the loop to sleep again makes sure the pass and its online event are complete
  // before they are checked.
  ASSERT_TRUE(eventually([&] { return loop_clock.waiters() == 1; }, kLimit));
  EXPECT_THAT(pending_ids(), IsEmpty());
  EXPECT_THAT(events.payloads("online"), ElementsAre(false, true));
  const auto rows = history_oldest_first();
  EXPECT_EQ(rows[0].text, "one");
  EXPECT_EQ(rows[1].text, "two");
  EXPECT_EQ(rows[2].text, "three");

  // While online, every check runs a pass, not only the one after coming back.
  add_pending("dictation", 0.5, 4000);
  say("four");
  // Two minutes on, the next check finds the new item and recovers it although the service never
  // went away.
  loop_clock.advance(Millis(120'000));
  ASSERT_TRUE(eventually([&] { return pending_ids().empty(); }, kLimit));
  EXPECT_EQ(history_oldest_first().back().text, "four");
  loop_runtime.shutdown();
}

TEST_F(Recovery, APassGivesWayToARecordingAndTheRestWaitsForTheNextPass) {
  const std::vector<std::string> ids = {add_pending("dictation", 0.5, 1000).id,
                                        add_pending("dictation", 0.5, 2000).id,
                                        add_pending("dictation", 0.5, 3000).id};
  // A recording that is already running: nothing is tried.
  recording.set(audio::Recording{});
  RecoveryPass result = pass();
  EXPECT_EQ(result.end, PassEnd::kRecordingRunning);
  EXPECT_EQ(result.left, 3u);
  EXPECT_THAT(service->sessions(), IsEmpty());
  recording.set(std::nullopt);

  // A recording that starts during the first item: that item is finished, then the pass stops.
  say("one");
  // pending-changed is the second of the three events after an item, so the recording starts once
  // the first item is stored and removed; the pass still emits that item's status and then stops
  // before the second.
  hooked.set_hook([this](std::string_view name) {
    if (name == "pending-changed") recording.set(audio::Recording{});
  });
  result = pass();
  // Removing the hook keeps later events from starting a recording again.
  hooked.set_hook({});
  EXPECT_EQ(result.end, PassEnd::kRecordingRunning);
  EXPECT_THAT(recovered_ids(result), ElementsAre(ids[0]));
  EXPECT_EQ(result.left, 2u);
  EXPECT_THAT(pending_ids(), ElementsAre(ids[1], ids[2]));
  // Exactly one set of three events: the second item was never started.
  EXPECT_THAT(event_names(), ElementsAreArray(recovered_events(1)));

  // Once the recording is over, a later pass takes the rest.
  recording.set(std::nullopt);
  say("two");
  say("three");
  result = pass();
  EXPECT_THAT(recovered_ids(result), ElementsAre(ids[1], ids[2]));
  EXPECT_THAT(pending_ids(), IsEmpty());
  EXPECT_EQ(history_oldest_first().size(), 3u);
}

TEST_F(Recovery, AnItemThatCannotBeTranscribedStopsThePassAndStaysQueuedWithTheRest) {
  struct Case {
    const char* name;
    std::function<void()> second_item_fails;
  };
  const Case cases[] = {
      {"service unreachable",
       [&] {
         // The first session request gets the usual answer so the first item goes through; the
         // queued failure lands on the second.
         service->queue_answer("app/session", Answer::usual());
         service->queue_answer("app/session", Answer::json_answer(503, {{"error", "Down."}}));
       }},
      {"service refuses",
       [&] {
         service->queue_answer("app/session", Answer::usual());
         service->queue_answer("app/session",
                               Answer::json_answer(403, {{"error", "No minutes left."}}));
       }},
      {"recognition fails",
       [&] {
         // Here the session is granted, but the recognizer answers the second connection with an
         // error message instead of tokens.
         recognizer->add_script({local_service::ScriptStep{
             std::nullopt, local_service::Reply::message(R"({"error_message":"overloaded"})")}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty queue, empty history and no events, since the case before
    // leaves two items queued.
    for (const auto& id : pending_ids()) store::remove_pending(dir.path(), id);
    ASSERT_TRUE(store::delete_all_history(db).ok());
    events.clear();
    const std::vector<std::string> ids = {add_pending("dictation", 0.5, 1000).id,
                                          add_pending("meeting", 0.5, 2000).id,
                                          add_pending("dictation", 0.5, 3000).id};
    say("first");
    c.second_item_fails();

    const RecoveryPass result = pass();
    // All three causes end the pass the same way, with the failing item and the one after it still
    // queued in order.
    EXPECT_EQ(result.end, PassEnd::kNotTranscribed);
    EXPECT_THAT(recovered_ids(result), ElementsAre(ids[0]));
    EXPECT_EQ(result.left, 2u);
    EXPECT_THAT(pending_ids(), ElementsAre(ids[1], ids[2]));
    // A refused item does not become a failed entry: it waits in the queue like the others.
    const auto rows = history_oldest_first();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "first");
    EXPECT_THAT(event_names(), ElementsAreArray(recovered_events(1)));
    EXPECT_FALSE(recovering.load());
    // Every script was used; in the recognition case the error script went to the second item.
    EXPECT_EQ(recognizer->scripts_left(), 0u);
  }
}

// Removing an item whose row was not written would lose the recording for good.
TEST_F(Recovery, AnItemWhoseRowCannotBeWrittenKeepsItsAudioInTheQueue) {
  // The trigger aborts every insert into history with 'history is frozen', so transcription
  // succeeds but the row cannot be written; dropping it restores normal inserts.
  const auto freeze = [&](bool frozen) {
    ASSERT_TRUE(db.with([&](store::Database& d) {
                    return d.exec(frozen ? "CREATE TRIGGER frozen BEFORE INSERT ON history BEGIN "
                                           "SELECT RAISE(ABORT, 'history is frozen'); END;"
                                         : "DROP TRIGGER frozen");
                  }).ok());
  };
  // One round per kind; rows stored in the earlier round stay in history.
  for (const std::string kind : {"meeting", "dictation"}) {
    SCOPED_TRACE(kind);
    events.clear();
    const std::string id = add_pending(kind, 0.5, 1000).id;
    const std::string later = add_pending("dictation", 0.5, 2000).id;
    say("the " + kind);
    freeze(true);
    const RecoveryPass result = pass();
    freeze(false);
    // kNotStored stops the pass at the first item: nothing is reported recovered, both items stay
    // queued in order, and no pending-changed event is emitted.
    EXPECT_EQ(result.end, PassEnd::kNotStored);
    EXPECT_THAT(result.recovered, IsEmpty());
    EXPECT_THAT(pending_ids(), ElementsAre(id, later));
    EXPECT_THAT(events.payloads("pending-changed"), IsEmpty());

    // The next pass stores it.
    say("the " + kind);
    say("later");
    // The item is transcribed again on the next pass, which is why its script was queued a second
    // time.
    EXPECT_THAT(recovered_ids(pass()), ElementsAre(id, later));
    const auto rows = history_oldest_first();
    ASSERT_GE(rows.size(), 2u);
    // rows.size() - 2 is this round's item, the last row being the later dictation.
    EXPECT_EQ(rows[rows.size() - 2].text, "the " + kind);
    EXPECT_EQ(rows[rows.size() - 2].kind, kind);
  }
}

TEST_F(Recovery, APassCutShortAfterStoringARowDoesNotStoreItAgain) {
  const std::string id = add_pending("meeting", 1.0, 1000).id;
  say("the minutes");
  // The row is written, and then the process ends before the item leaves the queue.
  struct CutShort {};
  // Throwing on history-changed leaves the pass right after the row is written and before the item
  // leaves the queue.
  hooked.set_hook([](std::string_view name) {
    if (name == "history-changed") throw CutShort{};
  });
  // The exception propagates out of pass(), so nothing after that event ran.
  EXPECT_THROW(pass(), CutShort);
  hooked.set_hook(nullptr);
  ASSERT_EQ(history_oldest_first().size(), 1u);
  ASSERT_THAT(pending_ids(), ElementsAre(id));

  // Session count before the second pass, to show it opens none.
  const std::size_t sessions = service->sessions().size();
  const RecoveryPass next = pass();
  // The second pass finds the item's row already stored and only removes it from the queue.
  EXPECT_EQ(next.end, PassEnd::kQueueEmpty);
  EXPECT_EQ(next.left, 0u);
  EXPECT_THAT(pending_ids(), IsEmpty());
  const auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "the minutes");
  EXPECT_EQ(service->sessions().size(), sessions);  // not transcribed a second time
}

TEST_F(Recovery, AFifteenMinuteMeetingIsRecoveredWholeInTwoSegmentsAndSummarized) {
  // With a 600 s limit the 900 s meeting is sent in two sessions, 595 s and the remaining 305 s.
  service->set_max_seconds(600);
  const store::Meta meeting = add_pending("meeting", 900, 1000, "", "other");
  // One script per segment, in order.
  say("Speaker 1: We agreed on the plan. Speaker 2: The budget is fine.");
  say("Speaker 1: Next steps are clear.");

  const RecoveryPass result = pass();
  EXPECT_THAT(recovered_ids(result), ElementsAre(meeting.id));
  EXPECT_THAT(ended_seconds(), ElementsAre(595.0, 305.0));
  const auto sessions = service->sessions();
  EXPECT_EQ(sessions[0].kind, "meeting");
  EXPECT_EQ(sessions[1].kind, "meeting");
  ASSERT_TRUE(endpoint->wait_for_ended(2, kLimit));
  // Each stream holds its segment whole: 595 s × 16000 samples × 2 bytes.
  EXPECT_EQ(endpoint->streams()[0].audio().size(), 595 * kSecond * 2);
  EXPECT_EQ(endpoint->streams()[1].audio().size(), 305 * kSecond * 2);

  const auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "meeting");
  // A meeting's segments are joined with a blank line between them.
  EXPECT_EQ(rows[0].text,
            "Speaker 1: We agreed on the plan. Speaker 2: The budget is fine.\n\n"
            "Speaker 1: Next steps are clear.");
  // raw equals text: the meeting transcript is stored as heard.
  EXPECT_EQ(rows[0].raw, rows[0].text);
  EXPECT_DOUBLE_EQ(rows[0].seconds, 900.0);
  // The stored meeting is 900 s, well over a minute, so it is summarized.
  EXPECT_THAT(rows[0].summary, StartsWith("## Summary"));
  // Saving the meeting emits history-changed, its status and the summary's history-changed; the
  // recovery's three events follow.
  EXPECT_THAT(event_names(),
              ElementsAre("history-changed", "status done/meeting", "history-changed",
                          "history-changed", "pending-changed", "status done/recovered"));
}

TEST_F(Recovery, AStoredDictationLongerThanOneSegmentLosesNoWords) {
  service->set_max_seconds(10);  // 5-second segments
  add_pending("dictation", 12.0, 1000);
  say("one two");
  say("");  // a segment with nothing said adds no space
  say("three");
  pass();
  // 12 s in 5-second segments gives 5, 5 and the remaining 2.
  EXPECT_THAT(ended_seconds(), ElementsAre(5.0, 5.0, 2.0));
  const auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  // The empty middle segment leaves a single space between "two" and "three".
  EXPECT_EQ(rows[0].raw, "one two three");
  EXPECT_EQ(rows[0].text, "one two three");
  EXPECT_DOUBLE_EQ(rows[0].seconds, 12.0);
}

TEST_F(Recovery, AnItemWithoutSpeechLeavesTheQueueWithNothingStored) {
  const store::Meta silent = add_pending("dictation", 0.5, 1000);
  const store::Meta unreadable = add_pending("meeting", 0.5, 2000);
  // Deleting the raw file makes the meeting item unreadable while its listing stays.
  std::filesystem::remove(store::pending_folder(dir.path()) / (unreadable.id + ".pcm"));
  const RecoveryPass result = pass();  // no scripts: the recognizer hears nothing
  EXPECT_EQ(result.end, PassEnd::kQueueEmpty);
  // Both leave the queue as recovered with the usual three events each; entry_id 0 marks that no
  // row was stored.
  EXPECT_THAT(recovered_ids(result), ElementsAre(silent.id, unreadable.id));
  EXPECT_EQ(result.recovered[0].entry_id, 0);
  EXPECT_THAT(pending_ids(), IsEmpty());
  EXPECT_THAT(history_oldest_first(), IsEmpty());
  EXPECT_THAT(event_names(), ElementsAreArray(recovered_events(2)));
}

TEST_F(Recovery, NoPassRunsSignedOutOrBesideAnother) {
  const std::string id = add_pending("dictation", 0.5, 1000).id;
  // With no credentials the pass ends at once as signed out, without setting the flag.
  credentials.set(std::nullopt);
  EXPECT_EQ(pass().end, PassEnd::kSignedOut);
  EXPECT_FALSE(recovering.load());
  credentials.set(token);

  // A set flag stands for a pass already running.
  recovering = true;
  EXPECT_EQ(pass().end, PassEnd::kAlreadyRunning);
  EXPECT_TRUE(recovering.load());  // the running pass clears it, not this one
  recovering = false;

  EXPECT_THAT(pending_ids(), ElementsAre(id));
  EXPECT_THAT(service->sessions(), IsEmpty());
  // Neither refusal emits an event or opens a session, and the item stays queued.
  EXPECT_THAT(events.events(), IsEmpty());
}

TEST_F(Recovery, PendingRetryAnswersAtOnceAndRecoversInTheBackground) {
  add_pending("dictation", 0.5, 1000);
  say("later");
  // pending_retry answers with JSON null before the pass has run; the recovery happens in the
  // background on the context's runtime.
  auto answer = dictation::pending_retry(recovery());
  ASSERT_TRUE(answer.ok());
  EXPECT_TRUE(answer.value().is_null());
  ASSERT_TRUE(eventually([&] { return pending_ids().empty() && !recovering; }, kLimit));
  EXPECT_EQ(history_oldest_first().at(0).text, "later");
}

TEST_F(Recovery, ARetryFillsInAFailedDictationRewrittenForItsApplicationsCategory) {
  // A failed entry with a kept 2 s WAV of a steady tone.
  const std::int64_t id = add_failed_entry("dictation", 2.0, "Thunderbird");
  say("um please send the invoice");
  auto context = recovery();
  // retry_history returns the processed text.
  auto answer = dictation::retry_history(context, id);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value(), "Please send the invoice.");
  const auto bodies = polish_bodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["style"], "formal");  // Thunderbird is email, and email is formal
  EXPECT_EQ(bodies[0]["app"], "Thunderbird");
  EXPECT_EQ(bodies[0]["translate"], "");

  const store::HistoryItem row = *store::history_entry(db, id).value();
  // The same entry is filled in rather than a new one added: failed cleared, text processed, raw
  // as heard, and its audio kept.
  EXPECT_FALSE(row.failed);
  EXPECT_EQ(row.text, "Please send the invoice.");
  EXPECT_EQ(row.raw, "um please send the invoice");
  EXPECT_TRUE(row.audio);
  EXPECT_TRUE(std::filesystem::exists(store::recording_path(dir.path(), id)));
  // A retry emits only history-changed, no status event.
  EXPECT_THAT(event_names(), ElementsAre("history-changed"));
}

TEST_F(Recovery, ARetriedMeetingKeepsItsTranscriptAndIsNotSummarized) {
  // 90 s is over the minute after which a newly saved meeting is summarized, yet the retry asks
  // for neither a summary nor polish.
  const std::int64_t id = add_failed_entry("meeting", 90, "");
  say("Speaker 1: um so we start. Speaker 2: fine.");
  auto context = recovery();
  auto answer = dictation::retry_history(context, id);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // The answer is the transcript as heard, filler words included.
  EXPECT_EQ(answer.value(), "Speaker 1: um so we start. Speaker 2: fine.");
  EXPECT_EQ(service->sessions().at(0).kind, "meeting");
  EXPECT_THAT(service->requests("app/summarize"), IsEmpty());
  EXPECT_THAT(service->requests("app/polish"), IsEmpty());
  EXPECT_EQ((*store::history_entry(db, id).value()).summary, "");
}

TEST_F(Recovery, ARetryThatFailsSaysWhyAndLeavesTheEntryFailed) {
  struct Case {
    const char* name;
    std::function<void(std::int64_t& id)> arrange;
    const char* error;
  };
  // Path of the entry's kept WAV.
  const auto wav = [&](std::int64_t id) { return store::recording_path(dir.path(), id); };
  // Each case changes one thing before the retry; arrange may move the id to one with no entry.
  // Without a queued script the recognizer hears nothing, which the silence case relies on.
  const Case cases[] = {
      {"signed out", [&](std::int64_t&) { credentials.set(std::nullopt); }, "Not signed in."},
      {"no such entry", [&](std::int64_t& id) { id += 1000; }, "Not found."},
      {"audio deleted", [&](std::int64_t& id) { std::filesystem::remove(wav(id)); },
       "The recording is no longer on this computer."},
      {"only a header", [&](std::int64_t& id) { write_file(wav(id), std::string(44, 'h')); },
       "The recording is no longer on this computer."},
      {"silence", [&](std::int64_t&) {}, "No speech was found in the recording."},
      {"white space only", [&](std::int64_t&) { say(" \n "); },
       "No speech was found in the recording."},
      {"offline",
       [&](std::int64_t&) {
         // A 503 for the session is reported as "offline", like a recognition error below.
         service->queue_answer("app/session", Answer::json_answer(503, {{"error", "Down."}}));
       },
       "offline"},
      {"recognition fails",
       [&](std::int64_t&) {
         recognizer->add_script({local_service::ScriptStep{
             std::nullopt, local_service::Reply::message(R"({"error_message":"overloaded"})")}});
       },
       "offline"},
      {"refused",
       [&](std::int64_t&) {
         // A 403 passes the service's own message on.
         service->queue_answer("app/session",
                               Answer::json_answer(403, {{"error", "No minutes left."}}));
       },
       "No minutes left."},
      {"row cannot be written",
       [&](std::int64_t&) {
         say("words");
         // This trigger blocks updates, not inserts: the retry transcribes "words" but cannot
         // write them into the existing row, and the database's message is returned.
         ASSERT_TRUE(db.with([](store::Database& d) {
                         return d.exec(
                             "CREATE TRIGGER frozen BEFORE UPDATE ON history BEGIN "
                             "SELECT RAISE(ABORT, 'history is frozen'); END;");
                       }).ok());
       },
       "history is frozen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Level 0 gives a WAV of silence; cases that need speech queue a script.
    const std::int64_t failed_id = add_failed_entry("dictation", 1.0, "Editor", 0);
    std::int64_t id = failed_id;
    c.arrange(id);
    auto context = recovery();
    auto answer = dictation::retry_history(context, id);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    // Credentials and the trigger are restored after each case so the next one starts from a
    // working setup; IF EXISTS lets the drop pass when no trigger was made.
    credentials.set(token);
    (void)db.with([](store::Database& d) { return d.exec("DROP TRIGGER IF EXISTS frozen"); });

    // Read by failed_id, since arrange may have changed id.
    const store::HistoryItem row = *store::history_entry(db, failed_id).value();
    EXPECT_TRUE(row.failed);
    EXPECT_EQ(row.text, "");
    EXPECT_THAT(events.payloads("history-changed"), IsEmpty());
    // Every script queued by a case was consumed by its retry.
    EXPECT_EQ(recognizer->scripts_left(), 0u);
  }

  // Stopping the program while a retry runs: cancelled.
  const std::int64_t id = add_failed_entry("dictation", 1.0, "Editor");
  std::stop_source stop;
  // The stop is requested before the retry starts.
  stop.request_stop();
  auto context = recovery();
  auto answer = dictation::retry_history(context, id, stop.get_token());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "Cancelled.");
  // A cancelled retry leaves the entry failed.
  EXPECT_TRUE((*store::history_entry(db, id).value()).failed);
}

}  // namespace
}  // namespace murmelo::testing
