/*
 * Exercises the account calls (starting and ending sessions, signing out, accepting terms) and the
 * background account loop against the local service that ServiceFixture starts. Each test signs in
 * for a token and may queue canned answers per endpoint. It then compares what the call returned
 * with what the service recorded, such as issued sessions, devices and received requests, and with
 * the credential store and the recorded page events. Queued answers for one endpoint are used in
 * the order they were queued, so each queue_answer must come before the call meant to consume it.
 * The loop tests move time with a FakeClock instead of sleeping.
 */
#include "api/account.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>

#include "api/account_loop.h"
#include "service_fixture.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::api {
namespace {

using local_service::Answer;
using testing::eventually;
using testing::FakeClock;
using testing::ServiceFixture;

// Lets a test send any status and body, including bodies that are not JSON or lack the members the
// client expects.
Answer raw_answer(int status, std::string body) {
  Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

class Sessions : public ServiceFixture {};

// The limit and model set on the service must reach the decoded Session unchanged, and
// RecordingKind::kMeeting must arrive as the string meeting.
TEST_F(Sessions, StartDecodesTheSessionTheServiceIssued) {
  const std::string token = sign_in();
  service->set_max_seconds(300);
  service->set_model("local-v2");
  ApiResult<Session> session = start_session(*client, RecordingKind::kMeeting, token);
  ASSERT_TRUE(session.ok()) << session.error().message;
  const auto issued = service->sessions();
  ASSERT_EQ(issued.size(), 1u);
  EXPECT_EQ(session->session_id, issued[0].session_id);
  EXPECT_EQ(session->api_key, issued[0].api_key);
  EXPECT_EQ(session->max_seconds, 300u);
  EXPECT_EQ(session->model, "local-v2");
  EXPECT_EQ(issued[0].kind, "meeting");
}

// Every malformed 200 body collapses into one error: empty code, a fixed message and status 0,
// which unreachable() counts as an outage rather than a refusal. The list shows that maxSeconds
// must be a non-negative integer written without a fraction (60.5 and 60.0 both fail) and that all
// four members must be present with the right types.
TEST_F(Sessions, AnUndecodableSessionIsUnexpectedAndCountsAsUnreachable) {
  const std::string token = sign_in();
  const char* bodies[] = {
      "",  // 200 with an empty body
      "[]",
      R"({"sessionId":"s","apiKey":"k","maxSeconds":60.5,"model":"m"})",
      R"({"sessionId":"s","apiKey":"k","maxSeconds":-1,"model":"m"})",
      R"({"sessionId":"s","apiKey":"k","maxSeconds":60.0,"model":"m"})",
      R"({"sessionId":"s","apiKey":"k","maxSeconds":"60","model":"m"})",
      R"({"sessionId":"s","apiKey":"k","maxSeconds":60})",
      R"({"sessionId":7,"apiKey":"k","maxSeconds":60,"model":"m"})",
  };
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    // A fresh answer is queued each round, so each start_session call in the loop consumes exactly
    // one of these bodies.
    service->queue_answer("app/session", raw_answer(200, body));
    ApiResult<Session> session = start_session(*client, RecordingKind::kDictation, token);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.error(), (ApiError{"", "Unexpected server response.", 0}));
    EXPECT_TRUE(session.error().unreachable());
  }
  // Extra members are ignored; zero is a valid limit.
  service->queue_answer(
      "app/session",
      raw_answer(200, R"({"sessionId":"s","apiKey":"k","maxSeconds":0,"model":"m","x":1})"));
  ApiResult<Session> session = start_session(*client, RecordingKind::kDictation, token);
  ASSERT_TRUE(session.ok());
  EXPECT_EQ(session.value(), (Session{"s", "k", 0, "m"}));
  // None of these failures may remove the stored credential; only a sign-out answer does that.
  EXPECT_EQ(credentials.removes(), 0);
}

// After revoke_token the service answers this token as signed out, which the client must turn into
// a deleted credential and exactly one signed_out status event.
TEST_F(Sessions, ASignedOutAnswerDeletesTheCredentialAndTellsThePages) {
  const std::string token = sign_in();
  service->revoke_token(token);
  ApiResult<Session> session = start_session(*client, RecordingKind::kDictation, token);
  ASSERT_FALSE(session.ok());
  EXPECT_TRUE(session.error().signed_out());
  EXPECT_FALSE(credentials.secret());
  EXPECT_EQ(events.statuses(),
            std::vector<std::string>{"signed_out/This device is signed out. Sign in again."});

  // Other refusals and outages leave the credential alone.
  credentials.set(token);
  events.clear();
  service->queue_answer("app/session", raw_answer(403, R"({"code":"quota","error":"No."})"));
  service->queue_answer("app/session", raw_answer(503, ""));
  // The 403 was queued first, so this call gets it and its error text; the next call gets the 503.
  EXPECT_EQ(start_session(*client, RecordingKind::kDictation, token).error().message, "No.");
  EXPECT_TRUE(start_session(*client, RecordingKind::kDictation, token).error().unreachable());
  EXPECT_EQ(credentials.secret(), token);
  EXPECT_TRUE(events.events().empty());
}

// Samples run at 16000 per second in these cases: 12*16000+1 samples is just over 12 seconds and
// rounds up to 13, exactly 13*16000 stays 13, and 0 stays 0. The seconds are always written with a
// fraction, as 13.0.
TEST_F(Sessions, EndReportsWholeSecondsRoundedUpAsAFloat) {
  const std::string token = sign_in();
  struct Case {
    std::uint64_t samples;
    const char* body;
  };
  const Case cases[] = {
      {12 * 16000 + 1, R"({"sessionId":"abc","seconds":13.0})"},
      {13 * 16000, R"({"sessionId":"abc","seconds":13.0})"},
      {0, R"({"sessionId":"abc","seconds":0.0})"},
  };
  for (const Case& c : cases) {
    end_session(*client, token, "abc", c.samples);
    // end_session is judged by the request the service received, so the test waits up to two
    // seconds for it.
    auto seen = service->wait_for_request("app/session/end", Millis(2000));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->body, c.body);
  }
}

// Adds a temporary folder for the settings file and the in-memory settings that accept_terms
// updates alongside it.
class AccountCommands : public ServiceFixture {
 protected:
  testing::TempDir dir;
  Guarded<store::Settings> settings;
};

TEST_F(AccountCommands, LogoutTellsTheServiceOnlyWhenSignedIn) {
  const std::string token = sign_in();
  EXPECT_EQ(logout(*client).value(), json(nullptr));
  auto seen = service->wait_for_request("app/signout", Millis(2000));
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->bearer_token(), token);
  EXPECT_EQ(seen->body, "{}");
  EXPECT_FALSE(credentials.secret());
  EXPECT_FALSE(service->token_valid(token));

  // Signed out already: no request, still null; an unreachable service does not matter either.
  EXPECT_EQ(logout(*client).value(), json(nullptr));
  // A stale credential still causes a request, and its 503 answer must not stop the local
  // credential being removed. The count of two is the first sign-out plus this one; the
  // already-signed-out call sent nothing.
  credentials.set("stale");
  service->queue_answer("app/signout", raw_answer(503, ""));
  EXPECT_EQ(logout(*client).value(), json(nullptr));
  EXPECT_FALSE(credentials.secret());
  EXPECT_EQ(service->requests("app/signout").size(), 2u);
}

TEST_F(AccountCommands, AcceptTermsRecordsTheVersionAfterTheServiceAgreed) {
  const std::string token = sign_in();
  ASSERT_TRUE(accept_terms(*client, settings, dir.path(), "1.0", "bg").ok());
  // Memory and file are both checked, so a change to only one of them fails the test.
  EXPECT_EQ(settings.copy().terms_accepted, "1.0");
  EXPECT_EQ(store::load_settings(dir.path()).settings.terms_accepted, "1.0");
  const auto devices = service->devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].terms_version, "1.0");
  EXPECT_EQ(devices[0].terms_language, "bg");

  // A refusal changes nothing and hands the service's text on.
  service->queue_answer("app/accept-terms", raw_answer(400, R"({"error":"Unknown version."})"));
  JsonResult refused = accept_terms(*client, settings, dir.path(), "2.0", "en");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Unknown version.");
  EXPECT_EQ(settings.copy().terms_accepted, "1.0");
  EXPECT_EQ(store::load_settings(dir.path()).settings.terms_accepted, "1.0");

  // Signed out: only the settings change, without a request.
  credentials.set(std::nullopt);
  const std::size_t before = service->requests("app/accept-terms").size();
  // With no credential the version is still recorded locally; the unchanged request count shows
  // nothing was sent.
  ASSERT_TRUE(accept_terms(*client, settings, dir.path(), "3.0", "en").ok());
  EXPECT_EQ(settings.copy().terms_accepted, "3.0");
  EXPECT_EQ(service->requests("app/accept-terms").size(), before);
}

// Quitting must not wait for a slow service: both commands give up on it at once.
TEST_F(AccountCommands, AStopRequestAbandonsTheServicesPart) {
  sign_in();
  Answer slow = Answer::json_answer(200, json::object());
  slow.delay = Millis(5000);
  service->queue_answer("app/accept-terms", slow);
  service->queue_answer("app/signout", slow);
  std::stop_source quitting;
  // Stop is requested before either call, so both must return at once instead of sitting out the
  // five-second delay.
  quitting.request_stop();

  JsonResult accepted =
      accept_terms(*client, settings, dir.path(), "1.0", "en", quitting.get_token());
  EXPECT_FALSE(accepted.ok()) << "an abandoned acceptance is not recorded";
  EXPECT_EQ(settings.copy().terms_accepted, "");
  EXPECT_EQ(store::load_settings(dir.path()).settings.terms_accepted, "");

  // Signing out still forgets the credential on this machine.
  EXPECT_EQ(logout(*client, quitting.get_token()).value(), json(nullptr));
  EXPECT_FALSE(credentials.secret());
}

// Per round, the saver and the acceptor write between round_start and round_end. The main thread
// then compares file and memory while the other two wait at the next round_start, so the
// comparison never races a write.
TEST_F(AccountCommands, AcceptingTheTermsWhileTheSettingsAreSavedKeepsFileAndMemoryEqual) {
  credentials.set(std::nullopt);  // no request: only the settings write races the saves
  constexpr int kRounds = 60;
  // Both barriers count three: saver, acceptor and the main thread; if one stopped early the
  // others would block forever.
  std::barrier round_start(3);
  std::barrier round_end(3);
  std::jthread saver([&] {
    for (int round = 0; round < kRounds; ++round) {
      store::Settings next;
      // A different theme each round makes every save a real change, so a lost write shows up as a
      // mismatch.
      next.theme = "theme " + std::to_string(round);
      round_start.arrive_and_wait();
      EXPECT_TRUE(store::save_settings(dir.path(), settings, next).ok());
      round_end.arrive_and_wait();
    }
  });
  std::jthread acceptor([&] {
    for (int round = 0; round < kRounds; ++round) {
      round_start.arrive_and_wait();
      EXPECT_TRUE(accept_terms(*client, settings, dir.path(), std::to_string(round), "en").ok());
      round_end.arrive_and_wait();
    }
  });
  for (int round = 0; round < kRounds; ++round) {
    round_start.arrive_and_wait();
    round_end.arrive_and_wait();
    // No ASSERT here: the others wait at the barrier for every round.
    EXPECT_EQ(store::load_settings(dir.path()).settings, settings.copy()) << "round " << round;
  }
}

// With a FakeClock the loop's waits end only when the test advances time. next_check waits for
// clock.waiters() to reach one, so the loop is asleep again before time moves.
class AccountLoop : public ServiceFixture {
 protected:
  // Waits for the loop's next `app/me` and for it to go back to sleep.
  bool next_check() {
    return service->wait_for_request("app/me", Millis(5000)).has_value() &&
           eventually([&] { return clock.waiters() == 1; });
  }
  // Advances the fake clock, then gives the loop 100 real milliseconds to send app/me; true means
  // it sent nothing.
  bool no_check_within(Millis time) {
    clock.advance(time);
    return !service->wait_for_request("app/me", Millis(100)).has_value();
  }

  FakeClock clock;
  // runtime uses clock, so it must stay declared after it: members are initialised in declaration
  // order.
  Runtime runtime{clock};
};

// Two queued 503s fail the first two checks, and the third gets the default answer. The timeline
// is a check at start (offline, reports false), nothing for 19 s, a retry at 20 s (still offline,
// no new event), then success 20 s later (reports true). After that, nothing for 119 s and a check
// one second later.
TEST_F(AccountLoop, ReportsOnlyChangesAndRetriesEveryTwentySecondsWhileOffline) {
  sign_in();
  std::atomic<int> recoveries{0};
  service->queue_answer("app/me", raw_answer(503, ""));
  service->queue_answer("app/me", raw_answer(503, ""));
  // after_success runs after every successful check, not just the first recovery, as the count of
  // 2 at the end shows.
  start_account_loop(runtime, *client, {.after_success = [&](std::stop_token) { ++recoveries; }});

  ASSERT_TRUE(next_check());
  EXPECT_EQ(events.payloads("online"), std::vector<json>{false});
  EXPECT_TRUE(no_check_within(Millis(19'000)));
  clock.advance(Millis(1000));
  ASSERT_TRUE(next_check());  // still 503: nothing new to report
  EXPECT_EQ(events.payloads("online"), std::vector<json>{false});
  EXPECT_EQ(recoveries.load(), 0);

  clock.advance(Millis(20'000));
  ASSERT_TRUE(next_check());  // answers again
  EXPECT_EQ(events.payloads("online"), (std::vector<json>{false, true}));
  EXPECT_EQ(recoveries.load(), 1);

  // Online: two minutes between checks, and the recovery hook after every success.
  EXPECT_TRUE(no_check_within(Millis(119'000)));
  clock.advance(Millis(1000));
  ASSERT_TRUE(next_check());
  EXPECT_EQ(recoveries.load(), 2);
  EXPECT_EQ(events.payloads("online"), (std::vector<json>{false, true}));
}

TEST_F(AccountLoop, ASignedOutAnswerDeletesTheCredentialAndLaterChecksAreSkipped) {
  const std::string token = sign_in();
  service->revoke_token(token);
  start_account_loop(runtime, *client);
  // The sign-out answer emits a status event but no online event, and with no credential left,
  // later intervals send nothing.
  ASSERT_TRUE(next_check());
  EXPECT_FALSE(credentials.secret());
  EXPECT_EQ(events.statuses(),
            std::vector<std::string>{"signed_out/This device is signed out. Sign in again."});
  EXPECT_TRUE(events.payloads("online").empty());
  EXPECT_TRUE(no_check_within(Millis(120'000)));  // no token, no request
  EXPECT_TRUE(no_check_within(Millis(120'000)));
}

}  // namespace
}  // namespace murmelo::api
